// The benchmark's measurements that live in files of their own.
#pragma once

#include <string>

// A package of `size` bytes read out of a generated RUU, against each stage alone, with one
// inflating thread and by the run path. With `keep` (a folder ending in "\") the generated
// cabinet, the RUU and the package's place in them (package.txt) stay there for the native part.
void MeasureSetupRead(unsigned long long size, const std::string& keep);
