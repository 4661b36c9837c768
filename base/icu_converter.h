#pragma once
// The owner of an ICU converter. Only the code page's own sources include it: ICU stays a
// private dependency of the library.

#include <unicode/ucnv.h>

#include <memory>

namespace brimlow {

struct IcuConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using IcuConverter = std::unique_ptr<UConverter, IcuConverterCloser>;

// The converter ICU knows by `name`, or null when it knows none.
inline IcuConverter open_icu_converter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  IcuConverter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

}  // namespace brimlow
