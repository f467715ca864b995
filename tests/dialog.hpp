// Driving the program's menu and header dialog in a pseudo-terminal. Each step
// waits for the screen it needs and says what it saw when that did not come.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pty_session.hpp"
#include "screens.hpp"

// Waits until the menu waits for its key: its prompt shown, the terminal in raw mode.
[[nodiscard]] inline testing::AssertionResult reachMenu(PtySession& session) {
    if (!session.waitFor(MENU_PROMPT) || !session.waitForRawMode()) {
        return testing::AssertionFailure() << "no menu; shown: " << session.sinceMark();
    }
    return testing::AssertionSuccess();
}

// In the dialog: waits for each question and types its answer line, then waits
// until the confirmation prompt waits for its key.
[[nodiscard]] inline testing::AssertionResult answerDialog(
    PtySession& session, const std::array<std::string, 4>& answers) {
    for (std::size_t index = 0; index < answers.size(); ++index) {
        if (!session.waitFor(crlf(QUESTIONS[index]))) {
            return testing::AssertionFailure()
                   << "no question " << index + 1 << "; shown: " << session.sinceMark();
        }
        session.mark();
        session.send(answers[index] + "\r");
    }
    if (!session.waitFor(crlf(CONFIRM_PROMPT)) || !session.waitForRawMode()) {
        return testing::AssertionFailure() << "no confirmation; shown: " << session.sinceMark();
    }
    return testing::AssertionSuccess();
}

// From the menu: choice 1 and the four answers; the program then waits for the
// confirmation key.
[[nodiscard]] inline testing::AssertionResult openAndAnswerDialog(
    PtySession& session, const std::array<std::string, 4>& answers) {
    if (auto menu = reachMenu(session); !menu) return menu;
    session.mark();
    if (!session.pressKey("1")) return testing::AssertionFailure() << "the menu takes no key";
    return answerDialog(session, answers);
}

// From the menu: choice 1, the four answers and the confirmation key, back to the menu.
[[nodiscard]] inline testing::AssertionResult insertHeader(
    PtySession& session, const std::array<std::string, 4>& answers,
    const std::string& confirmation) {
    if (auto dialog = openAndAnswerDialog(session, answers); !dialog) return dialog;
    session.mark();
    if (!session.pressKey(confirmation)) return testing::AssertionFailure() << "no confirmation";
    return reachMenu(session);
}

// From the menu: choice 3, and the program's end with status 0.
[[nodiscard]] inline testing::AssertionResult quitFromMenu(PtySession& session) {
    if (!session.pressKey("3")) return testing::AssertionFailure() << "the menu takes no key";
    if (const int status = session.waitExit(); status != 0) {
        return testing::AssertionFailure() << "exit status " << status;
    }
    return testing::AssertionSuccess();
}

// From the menu: choice 2, then waits for the information screen's last line
// (or the checksum message) and returns the screen.
inline std::string showInfo(PtySession& session, const std::string& lastLine) {
    session.mark();
    if (!session.pressKey("2") || !session.waitFor(crlf(lastLine))) return "<no screen>";
    return session.screen();
}
