// The benchmark's measurements that live in files of their own.
#pragma once

// A package of `size` bytes read out of a generated RUU, against the run path and a bare inflate.
void MeasureSetupRead(unsigned long long size);
