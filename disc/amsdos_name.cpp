#include "disc/amsdos_name.hpp"

#include <algorithm>
#include <span>

#include "console/hex_parse.hpp"
#include "console/text_format.hpp"

namespace {

constexpr std::size_t NAME_SIZE = 8;
constexpr std::string_view FORBIDDEN = "<>.,;:=?*[]|";

// A character shown in a message: itself when printable, its code otherwise.
std::string shownCharacter(std::uint8_t character, bool english) {
    if (character < 0x21 || character > 0x7E) return "0x" + hexByteText(character);
    const std::string text(1, static_cast<char>(character));
    return english ? "'" + text + "'" : "« " + text + " »";
}

bool checkCharacters(std::string_view name, std::string& reason) {
    for (const char signedCharacter : name) {
        const auto character = static_cast<std::uint8_t>(signedCharacter);
        if (character >= 'a' && character <= 'z') {
            reason = "minuscule " + shownCharacter(character, false) + " dans le nom/lower case " +
                     shownCharacter(character, true) + " in the name";
            return false;
        }
        if (character < 0x21 || character > 0x7E ||
            FORBIDDEN.find(signedCharacter) != std::string_view::npos) {
            reason = "caractère " + shownCharacter(character, false) +
                     " interdit dans un nom/character " + shownCharacter(character, true) +
                     " not allowed in a name";
            return false;
        }
    }
    return true;
}

// One part of a name, its padding dropped, each byte in its shown form.
std::string shownPart(std::span<const std::uint8_t> part) {
    while (!part.empty() && part.back() == ' ') part = part.first(part.size() - 1);
    std::string text;
    for (const std::uint8_t character : part) {
        if (character == '\\') {
            text += "\\\\";
        } else if (character < 0x21 || character > 0x7E || character == '.') {
            text += "\\x" + hexByteText(character);
        } else {
            text.push_back(static_cast<char>(character));
        }
    }
    return text;
}

}  // namespace

bool parseAmsdosName(std::string_view name, AmsdosName& field, std::string& reason) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (!checkCharacters(base, reason) || !checkCharacters(extension, reason)) return false;
    if (base.empty()) {
        reason = "nom vide/empty name";
        return false;
    }
    if (base.size() > NAME_SIZE) {
        reason = "nom de plus de 8 caractères/name longer than 8 characters";
        return false;
    }
    if (extension.size() > field.size() - NAME_SIZE) {
        reason = "extension de plus de 3 caractères/extension longer than 3 characters";
        return false;
    }
    field.fill(' ');
    std::copy(base.begin(), base.end(), field.begin());
    std::copy(extension.begin(), extension.end(), field.begin() + NAME_SIZE);
    return true;
}

bool amsdosNameFromText(std::string_view text, AmsdosName& field, std::string& reason) {
    std::string upper(text);
    // Only a-z: the 8-bit bytes of a code page are refused as they are.
    for (char& character : upper) character = upperCaseAscii(character);
    return parseAmsdosName(upper, field, reason);
}

std::string amsdosNameText(const AmsdosName& field) {
    const std::span<const std::uint8_t> whole(field);
    const std::string name = shownPart(whole.first(NAME_SIZE));
    const std::string extension = shownPart(whole.subspan(NAME_SIZE));
    return extension.empty() ? name : name + "." + extension;
}

std::string notAnAmsdosName(std::string_view text, const std::string& reason) {
    return std::string(text) + " : pas un nom Amsdos/no AMSDOS name (" + reason + ")";
}
