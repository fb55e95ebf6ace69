/*
 * Turns a message id into text and splices arguments into its "{}" marks from left to right. The
 * texts come from a table expanded from the same list as the enum, and numbers are printed in
 * decimal by hand.
 */
#include "Layers/DebugMessages.h"

#include <array>

namespace Velmar::RHI::Layers {

namespace {

constexpr std::array<std::string_view, static_cast<size_t>(DebugMessage::Count)> ms_MessageTexts = {
#define VELMAR_DEBUG_MESSAGE_TEXT(id, text) std::string_view(text),
    VELMAR_DEBUG_LAYER_MESSAGES(VELMAR_DEBUG_MESSAGE_TEXT)
#undef VELMAR_DEBUG_MESSAGE_TEXT
};

} // namespace

std::string_view GetDebugMessageText(DebugMessage message)
{
    const auto index = static_cast<size_t>(message);
    // Any value from Count upward yields an empty view instead of an out-of-range read, so
    // formatting it produces an empty string.
    return index < ms_MessageTexts.size() ? ms_MessageTexts[index] : std::string_view();
}

void DebugMessageArg::AppendTo(std::string& out) const
{
    if (!m_IsNumber) {
        out.append(m_Text);
        return;
    }
    // The largest uint64_t has 20 digits, so 24 slots are enough. Digits are stored lowest first
    // and copied out in reverse: 305 fills '5','0','3' and appends "305".
    char digits[24];
    size_t length = 0;
    uint64_t value = m_Number;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (m_IsNegative)
        out.push_back('-');
    while (length > 0)
        out.push_back(digits[--length]);
}

std::string FormatDebugMessage(DebugMessage message, std::initializer_list<DebugMessageArg> args)
{
    const std::string_view text = GetDebugMessageText(message);
    std::string out;
    out.reserve(text.size() + 16 * args.size());
    auto arg = args.begin();
    size_t start = 0;
    for (;;) {
        const size_t mark = text.find("{}", start);
        // Once the arguments run out, any later "{}" marks are copied literally. Extra arguments
        // are ignored.
        if (mark == std::string_view::npos || arg == args.end()) {
            out.append(text.substr(start));
            return out;
        }
        out.append(text.substr(start, mark - start));
        (arg++)->AppendTo(out);
        start = mark + 2;
    }
}

} // namespace Velmar::RHI::Layers
