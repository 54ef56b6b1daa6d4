// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstdint>
#include <string>

namespace orv {

// What the program asks the user: a message with OK or a question with Yes and
// No, in the message box's own style values and results. The window shows it
// through its message dialog; tests answer from a script.
class MessageDialog {
public:
    // Styles the program uses.
    static constexpr std::int32_t Ok = 0;    // a message with one OK button
    static constexpr std::int32_t YesNo = 4; // a question with Yes and No
    // Results: 1 OK, 6 Yes, 7 No; 0 when no dialog could be shown.
    static constexpr int ResultOk = 1;
    static constexpr int ResultYes = 6;
    static constexpr int ResultNo = 7;

    virtual ~MessageDialog() = default;

    // Shows text under caption (both Windows-1250 bytes), silently, and
    // returns the result of the button chosen. A question counts as answered
    // Yes only when the result is ResultYes.
    virtual int show(const std::string& text, const std::string& caption, std::int32_t style) = 0;
};

} // namespace orv
