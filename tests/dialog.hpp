// Driving the program's menu and header dialog in a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pty_session.hpp"

// The dialog's four questions, each ending where the answer is typed.
inline const std::array<std::string, 4> QUESTION_ENDS = {
    "max FF): ", "Binaire Protégé/Protected Binary=3\nAlors ? ",
    "load address : ", "address of execution : "};

inline const std::string CONFIRM_PROMPT = "\nVous confirmez(O/N)/confirm (Y/N)?";

// Waits for each question and types its answer line, then waits for the
// confirmation prompt. Returns false when a prompt did not come in time.
inline bool answerDialog(PtySession& session, const std::array<std::string, 4>& answers) {
    for (std::size_t index = 0; index < answers.size(); ++index) {
        if (!session.waitFor(crlf(QUESTION_ENDS[index]))) return false;
        session.mark();
        session.send(answers[index] + "\r");
    }
    return session.waitFor(crlf(CONFIRM_PROMPT));
}

// From the menu: choice 1, the four answers and the confirmation key.
inline bool insertHeader(PtySession& session, const std::array<std::string, 4>& answers,
                         const std::string& confirmation) {
    if (!session.waitFor("Alors/Then ? ") || !session.pressKey("1")) return false;
    session.mark();
    if (!answerDialog(session, answers)) return false;
    session.mark();
    return session.pressKey(confirmation) && session.waitFor("Alors/Then ? ");
}

// From the menu: choice 3, and the program's end with status 0.
inline void quitFromMenu(PtySession& session) {
    ASSERT_TRUE(session.pressKey("3"));
    EXPECT_EQ(session.waitExit(), 0);
}

// From the menu: choice 2, then waits for the information screen's last line
// (or the checksum message) and returns the screen.
inline std::string showInfo(PtySession& session, const std::string& lastLine) {
    session.mark();
    if (!session.pressKey("2") || !session.waitFor(crlf(lastLine))) return "<no screen>";
    return session.screen();
}
