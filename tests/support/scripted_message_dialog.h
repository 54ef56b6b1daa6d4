// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/message_dialog.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace orv::test {

// Answers the program's questions from a script and keeps every message and
// question asked. With the script used up, a message is answered OK and a
// question No, as closing the dialog would.
class ScriptedMessageDialog final : public MessageDialog {
public:
    struct Shown {
        std::string text;
        std::string caption;
        std::int32_t style;
    };

    std::deque<int> answers;
    std::vector<Shown> shown;
    // Runs while a dialog is "open", e.g. to let virtual time pass meanwhile.
    std::function<void(const Shown&)> whileShown;

    int show(const std::string& text, const std::string& caption, std::int32_t style) override {
        shown.push_back({text, caption, style});
        if (whileShown)
            whileShown(shown.back());
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return style == YesNo ? ResultNo : ResultOk;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const Shown& s : shown)
            t.push_back(s.text);
        return t;
    }
};

} // namespace orv::test
