#include "key_decoder.hpp"

#include <algorithm>
#include <cwchar>

#include "app/console/keys.hpp"
#include "character_key.hpp"

namespace app {

namespace {

constexpr char kEsc = '\x1B';
// An escape sequence still unfinished after this many bytes is no key: it is dropped.
constexpr std::size_t kLongestSequence = 32;

// What terminals send for these keys whatever their terminfo entry says: in keypad mode or
// out of it, the VT220's, rxvt's and the console's forms (tmux and PuTTY send ESC [ 1 ~ for
// Home under TERM=xterm). The terminal type's own sequences come first.
constexpr std::pair<std::string_view, int> kCommonSequences[] = {
    {"\x1b[A", kKeyUp},    {"\x1bOA", kKeyUp},    {"\x1b[B", kKeyDown},  {"\x1bOB", kKeyDown},
    {"\x1b[C", kKeyRight}, {"\x1bOC", kKeyRight}, {"\x1b[D", kKeyLeft},  {"\x1bOD", kKeyLeft},
    {"\x1b[1~", kKeyHome}, {"\x1b[7~", kKeyHome}, {"\x1b[H", kKeyHome},  {"\x1bOH", kKeyHome},
    {"\x1b[4~", kKeyEnd},  {"\x1b[8~", kKeyEnd},  {"\x1b[F", kKeyEnd},   {"\x1bOF", kKeyEnd},
    {"\x1b[5~", kKeyPgUp}, {"\x1b[6~", kKeyPgDn}, {"\x1bOM", kKeyEnter},
};

// The length of the UTF-8 character that begins with `lead`; 0 for a byte that begins none.
std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<std::pair<std::string, int>> sequences, bool utf8)
    : sequences_(std::move(sequences)), utf8_(utf8) {
  std::erase_if(sequences_, [](const auto& s) { return s.first.empty(); });
  for (const auto& common : kCommonSequences) {
    const bool named =
        std::ranges::any_of(sequences_, [&](const auto& s) { return s.first == common.first; });
    if (!named) sequences_.emplace_back(common);
  }
}

std::optional<int> KeyDecoder::next() {
  while (!held_.empty()) {
    const Step step = first();
    if (step.kind == Step::kMore) return std::nullopt;
    held_.erase(0, step.length);
    if (step.kind == Step::kKey) return step.key;
  }
  return std::nullopt;
}

std::optional<int> KeyDecoder::flush() {
  const bool loneEsc = held_.size() == 1 && held_[0] == kEsc;
  held_.clear();
  if (loneEsc) return kKeyEsc;
  return std::nullopt;
}

KeyDecoder::Step KeyDecoder::first() const {
  // The terminal type's own sequences first, the longest that matches.
  const std::pair<std::string, int>* match = nullptr;
  bool longerMayCome = false;
  for (const auto& s : sequences_) {
    if (held_.starts_with(s.first)) {
      if (match == nullptr || s.first.size() > match->first.size()) match = &s;
    } else if (s.first.starts_with(held_)) {
      longerMayCome = true;
    }
  }
  if (longerMayCome) return {Step::kMore};
  if (match != nullptr) return {Step::kKey, match->first.size(), match->second};
  if (held_[0] == kEsc) return escapeSequence();
  return character();
}

// ESC [ parameters and intermediates, then a final byte; the console's ESC [ [ and one byte
// (F1 to F5 under TERM=linux); ESC O and one byte; or Alt and a character (ESC and what the
// key gives).
KeyDecoder::Step KeyDecoder::escapeSequence() const {
  if (held_.size() == 1) return {Step::kMore};
  if (held_[1] == kEsc) return {Step::kKey, 1, kKeyEsc};  // Esc, then another key
  if (held_[1] == '[') {
    if (held_.size() >= 3 && held_[2] == '[')
      return held_.size() < 4 ? Step{Step::kMore} : Step{Step::kDrop, 4};
    for (std::size_t i = 2; i < held_.size(); ++i) {
      const auto b = static_cast<unsigned char>(held_[i]);
      if (b >= 0x40 && b <= 0x7E) return {Step::kDrop, i + 1};
      if (b < 0x20 || b > 0x3F) return {Step::kDrop, i};  // cut short: the rest is a key
    }
    if (held_.size() < kLongestSequence) return {Step::kMore};
    return {Step::kDrop, held_.size()};
  }
  if (held_[1] == 'O') {
    if (held_.size() < 3) return {Step::kMore};
    return {Step::kDrop, 3};
  }
  const std::size_t length = utf8_ ? utf8Length(static_cast<unsigned char>(held_[1])) : 1;
  if (length == 0) return {Step::kDrop, 2};
  if (held_.size() < 1 + length) return {Step::kMore};
  return {Step::kDrop, 1 + length};
}

KeyDecoder::Step KeyDecoder::character() const {
  const auto lead = static_cast<unsigned char>(held_[0]);
  char32_t c = lead;
  std::size_t length = 1;
  if (utf8_ && lead >= 0x80) {
    length = utf8Length(lead);
    if (length == 0) return {Step::kDrop, 1};
    c = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
      if (i >= held_.size()) return {Step::kMore};
      const auto b = static_cast<unsigned char>(held_[i]);
      if ((b & 0xC0) != 0x80) return {Step::kDrop, i};
      c = (c << 6) | (b & 0x3F);
    }
  } else if (!utf8_ && lead >= 0x80) {
    const std::wint_t wide = std::btowc(lead);  // the locale's own single-byte character set
    if (wide == WEOF) return {Step::kDrop, 1};
    c = static_cast<char32_t>(wide);
  }
  const std::optional<int> key = characterKey(c);
  if (!key) return {Step::kDrop, length};
  return {Step::kKey, length, *key};
}

}  // namespace app
