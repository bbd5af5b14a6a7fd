// SPDX-License-Identifier: MIT
// The benchmark's measurements that live in files of their own.
#pragma once

#include <string>

// A package of `size` bytes read out of a generated RUU, against each stage alone, with one
// inflating thread and by the run path. With `keep` (a folder ending in "\") the generated
// cabinet, the RUU and the package's place in them (package.txt) stay there for the native part.
void MeasureSetupRead(unsigned long long size, const std::string& keep);

// The write stage alone, once, of the package kept in `kept` (its package.txt) into `target`
// (bench::MeasureWrite, `settleSeconds` after its scratch write): scripts/bench.sh runs it in
// turns with the native stages program's, the same bytes in the same pieces into a fresh file
// each. Prints "write seconds: WALL CPU".
void MeasureWriteAlone(const std::string& kept, const std::string& target, double settleSeconds);
