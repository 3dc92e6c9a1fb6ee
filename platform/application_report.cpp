/*
 * Builds the exception report text: FormatExceptionReport lays out address, class name and
 * message, and the two entry points take these from a platform::Exception, another std::exception,
 * or an object of unknown type.
 */
#include "platform/application_report.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/exception.h"
#include <cxxabi.h>

namespace platform {

namespace {

std::string Demangle(const char* mangled) {
  if (mangled == nullptr) return "Exception";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  // A failed demangle (nonzero status or null result) falls back to the mangled name.
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace

std::string FormatExceptionReport(const void* address, std::string_view class_name,
                                  std::string_view message) {
  constexpr int kDigits = static_cast<int>(sizeof(void*) * 2);
  char hex[2 * sizeof(std::uintptr_t) + 1];
  // kDigits is the pointer width in hex digits: with 8-byte pointers, 16 digits, so a null address
  // prints as sixteen zeros.
  std::snprintf(hex, sizeof hex, "%0*" PRIXPTR, kDigits, reinterpret_cast<std::uintptr_t>(address));

  std::string text = "Exception at ";
  text += hex;
  text += ": ";
  text += class_name;
  text += ":\n";
  text += message;
  // An empty message leaves ":\n" at the end, so "." is still added; the cut to 255 comes
  // afterwards and can drop that period.
  if (text.back() != '.') text += '.';
  if (text.size() > kExceptionReportLimit) text.resize(kExceptionReportLimit);
  return text;
}

std::string ExceptionReportOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) {
    return FormatExceptionReport(own->Address(), own->ClassName(), own->what());
  }
  return FormatExceptionReport(nullptr, Demangle(typeid(error).name()), error.what());
}

std::string CurrentForeignExceptionReport() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  // With no type reported, Demangle gives the name "Exception".
  return FormatExceptionReport(nullptr, Demangle(type ? type->name() : nullptr), "");
}

}  // namespace platform
