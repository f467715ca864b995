/*
 * Looks options up in the header's tables and turns their written values into fields of
 * ScriptOptions. The splitting of a call and the reading of its options both ask valueTaking, so
 * they agree on which argument is a value. takeValue and takeText then check and store one value;
 * a failure comes back as a usage line and leaves the field as it was.
 */
#include "app/cli/option_tables.hpp"

#include <algorithm>

#include "console/hex_parse.hpp"
#include "console/text_format.hpp"

namespace {

// More digits than parseHex reads without wrapping around.
constexpr std::size_t MAX_DIGITS = 8;

// "data ou/or system", "44100, 48000 ou/or 22050", "tsv ou/or rien/nothing": the
// values `words` lists, the empty one as nothing.
std::string wordList(std::span<const std::string_view> words) {
    std::string list;
    for (std::size_t index = 0; index < words.size(); ++index) {
        if (index > 0) list += index + 1 == words.size() ? " ou/or " : ", ";
        list += words[index].empty() ? "rien/nothing" : words[index];
    }
    return list;
}

}  // namespace

ValueTaking valueTaking(std::string_view name) {
    if (findOption(VALUE_OPTIONS, name) != nullptr) return ValueTaking::EqualsOrNext;
    const TextOption* option = findOption(TEXT_OPTIONS, name);
    if (option == nullptr) return ValueTaking::None;
    return option->valueOptional ? ValueTaking::AfterEquals : ValueTaking::EqualsOrNext;
}

bool takesNextArgument(std::string_view argument) {
    // "--speed=2000" already holds its value; without "=" the argument is the bare name that the
    // tables are searched for.
    return argument.find('=') == std::string_view::npos &&
           valueTaking(argument) == ValueTaking::EqualsOrNext;
}

bool startsGroup(std::string_view name) {
    // A selector may have rows in several families, so one adding row is enough, whatever image
    // the call names.
    return std::any_of(std::begin(JOB_TABLE), std::end(JOB_TABLE), [name](const JobRow& row) {
        return row.selector == name && (jobBit(row.job) & ADD_JOBS) != 0;
    });
}

Failure wrongUsage(std::string line) { return {ExitStatus::WrongUsage, std::move(line)}; }

Failure valueMissing(std::string_view argument) {
    return wrongUsage(
        formatText("%s : valeur manquante/value missing", std::string(argument).c_str()));
}

Check takeValue(const ValueOption& option, std::string_view value, ScriptOptions& options) {
    std::uint32_t number = 0;
    const std::string written = std::string(option.name) + "=" + std::string(value);
    switch (parseOptionValue(value, option.maximum, number)) {
        case ValueResult::Valid:
            options.*option.field = number;
            return std::nullopt;
        case ValueResult::NotANumber:
            return wrongUsage(formatText("%s : pas un nombre hexadécimal/not a hexadecimal number",
                                         written.c_str()));
        case ValueResult::TooWide:
            break;
    }
    return wrongUsage(
        formatText("%s : plus grand que/greater than %s", written.c_str(), option.maximumText));
}

Check takeText(const TextOption& option, std::string_view argument, std::string_view value,
               ScriptOptions& options) {
    const auto word = std::find(option.words.begin(), option.words.end(), value);
    // An empty value passes here: it means the option given alone, or is refused just below.
    if (!option.words.empty() && !value.empty() && word == option.words.end()) {
        return wrongUsage(
            formatText("%s : %s", std::string(argument).c_str(), wordList(option.words).c_str()));
    }
    if (!option.valueOptional && value.empty()) {
        return valueMissing(argument);
    }
    // With no match the index is words.size(), which storeWord turns into its value for the option
    // alone: "--format" gives Data, "--format=" too.
    option.store(options, static_cast<std::size_t>(word - option.words.begin()), value);
    return std::nullopt;
}

ValueResult parseOptionValue(std::string_view text, std::uint32_t maximum, std::uint32_t& value) {
    text = hexNumberDigits(text);
    if (text.empty()) return ValueResult::NotANumber;
    // Leading zeros do not widen a value; past 8 digits parseHex would wrap around.
    const std::size_t firstSignificant = text.find_first_not_of('0');
    // All zeros leave no significant digit, so "000" is read as "0" and not as an empty text.
    const std::string_view digits =
        firstSignificant == std::string_view::npos ? "0" : text.substr(firstSignificant);
    // "0000004000" shrinks to "4000" and passes, while "100000000" keeps nine digits and stops
    // here, before the cast could drop its top bit.
    if (digits.size() > MAX_DIGITS) return ValueResult::TooWide;
    const auto number = static_cast<std::uint32_t>(parseHex(digits));
    if (number > maximum) return ValueResult::TooWide;
    value = number;
    return ValueResult::Valid;
}
