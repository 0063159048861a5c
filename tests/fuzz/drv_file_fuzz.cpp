// Any bytes as a driving-record file: the reply must come back as a JSON object whose
// "res" is set, and its document, when there is one, must be JSON as well.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "media/diagnostics.h"
#include "media/drv_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* const sink = [] {
    std::FILE* f = std::fopen("/dev/null", "w");
    zavix::media::setDiagnosticStream(f);
    return f;
  }();
  (void)sink;

  const std::string reply =
      zavix::media::buildDrvFileDocumentFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) __builtin_trap();
  const auto res = parsed.find("res");
  if (res == parsed.end() || !res->is_string()) __builtin_trap();
  const bool ok = *res == "ok";
  const auto drv = parsed.find("DRV");
  if (ok != (drv != parsed.end())) __builtin_trap();
  if (ok) {
    if (!drv->is_string()) __builtin_trap();
    const nlohmann::json doc = nlohmann::json::parse(drv->get<std::string>(), nullptr, false);
    if (doc.is_discarded() || !doc.contains("dates") || !doc["dates"].is_object()) __builtin_trap();
  }
  return 0;
}
