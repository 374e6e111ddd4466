// Whatever the printer sends is cut and split without reading outside the reply, and the
// pieces always add up to the field text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "printer/reply_parsing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::string fields = printer::STREXTRACT(reply);
  if (fields.size() > reply.size()) std::abort();
  if (!fields.empty() && reply.find(fields) == std::string_view::npos) std::abort();

  const auto pieces = printer::STRDELIMTO(fields, ";/");
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  // Every separator but at most one trailing one stands between two pieces.
  if (total > fields.size() || total + pieces.size() < fields.size()) std::abort();
  return 0;
}
