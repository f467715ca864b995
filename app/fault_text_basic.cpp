/*
 * Turns the faults, notes and messages of BASIC programs into text, French before the slash and
 * English after it. The functions switch on the kind of the value they get and read the fields
 * that go with this kind, so the other fields may hold anything. Place and words are made apart:
 * listFaultReason sets line and byte before what listFaultWhat says, and describeMessage sets text
 * line, column and BASIC line before what basicMessageText says, which hands notes on to
 * basicNoteText. Nothing is kept between calls, and no line end is added.
 */
#include "app/fault_text.hpp"
#include "console/hex_parse.hpp"
#include "console/text_format.hpp"

namespace {

// A byte of a program as a message shows it: "&E2".
std::string programByteText(std::uint8_t byte) {
    // The & is the CPC's own mark for hexadecimal, so a byte reads as it would in a BASIC listing.
    std::string text = "&";
    text += hexByteText(byte);
    return text;
}

// What is wrong at the byte that `fault` names.
std::string listFaultWhat(const ListFault& fault) {
    // Made once for the cases that quote the byte; the other kinds leave it unused, so fault.byte
    // need not be set for them.
    const std::string byte = programByteText(fault.byte);
    switch (fault.kind) {
        case ListFaultKind::NotAToken:
            return byte + " : pas un mot du BASIC/no BASIC token (Syntax error)";
        case ListFaultKind::NotAFunction:
            // The &FF is written here because fault.byte holds only the byte that follows this
            // prefix: 0x7F gives "&FF &7F".
            return "&FF " + byte + " : pas une fonction du BASIC/no BASIC function (Syntax error)";
        case ListFaultKind::CutShort:
            return "la ligne finit au milieu d'un nombre, d'un nom ou d'un mot/the line ends "
                   "inside a number, a name or a word";
        case ListFaultKind::NotANameByte:
            return byte + " dans un nom n'est ni une lettre, ni un chiffre, ni un point/" + byte +
                   " in a name is no letter, digit or dot";
        case ListFaultKind::NameCutShort:
            return "la ligne finit au milieu d'un nom/the line ends inside a name";
        case ListFaultKind::NoLineAtAddress:
            // One value fills both halves, so it is passed twice, once for each placeholder in the
            // order of the text. %04X pads to four digits: 0x0170 shows as &0170.
            return formatText(
                "l'adresse de ligne &%04X ne pointe sur aucune ligne/the line address &%04X "
                "points at no line",
                fault.value, fault.value);
        case ListFaultKind::EndsTextLine:
            return byte +
                   " ne peut pas s'écrire dans une ligne de texte/cannot be written inside a "
                   "line of text";
        case ListFaultKind::NoEndMark:
            return "le programme finit sans sa marque de fin (00 00)/the program ends without "
                   "its end mark (00 00)";
        case ListFaultKind::LengthPastLine:
            // Here fault.value is a length in bytes, shown in decimal, where NoLineAtAddress takes
            // the same field as an address in hexadecimal.
            return formatText(
                "la longueur de ligne %u ne tombe pas sur une fin de ligne/the line length %u "
                "does not end at a line's end",
                fault.value, fault.value);
        case ListFaultKind::LineZero:
            return "une ligne numérotée 0, qu'aucun CPC ne tient/a line numbered 0, which no CPC "
                   "holds";
        case ListFaultKind::NotInBasic10: {
            // %s needs text that ends in a zero byte, so the word is first made a std::string,
            // named so that it lives until formatText returns.
            const std::string word(fault.word);
            return formatText(
                "%s : un mot du BASIC 1.1 que le BASIC 1.0 d'un 464 ne connaît pas (Syntax "
                "error)/%s: a BASIC 1.1 word that a 464's BASIC 1.0 does not know (Syntax "
                "error)",
                word.c_str(), word.c_str());
        }
        // There is no default label, so a compiler that checks switches over enums can point at a
        // kind added later without its words.
        case ListFaultKind::None:
            break;
    }
    // Reached for None: the words are empty, and listFaultReason still sets its place before them.
    return {};
}

// What `message` says, without where.
std::string basicMessageText(const BasicMessage& message) {
    const std::uint32_t line = message.basicLine;
    switch (message.kind) {
        case BasicMessageKind::Note:
            return basicNoteText(message.note);
        case BasicMessageKind::Deleted:
            // The statement-free line is named by its BASIC number, not by its place in the text.
            return formatText(
                "ligne sans instruction : le CPC efface la ligne %u/line without a statement: "
                "the CPC deletes line %u",
                line, line);
        case BasicMessageKind::Replaced:
            return formatText(
                "ligne %u déjà donnée ligne %u du texte : celle-ci la remplace/line %u already "
                "given at line %u of the text: this one replaces it",
                line, message.other, line, message.other);
        case BasicMessageKind::Sorted:
            return formatText(
                "ligne %u après la ligne %u : elle est rangée à sa place/line %u after line %u: "
                "it is put in its place",
                line, message.other, line, message.other);
        case BasicMessageKind::TooLarge: {
            // The casts give the exact type that %u reads; a wider integer would not match its
            // placeholder.
            const auto bytes = static_cast<unsigned>(message.size);
            const auto most = static_cast<unsigned>(BASIC_MAX_PROGRAM);
            return formatText(
                "programme de %u octets, %u au plus dans la mémoire du CPC/program of %u bytes, "
                "at most %u in the CPC's memory",
                bytes, most, bytes, most);
        }
    }
    return {};
}

}  // namespace

std::string listFaultReason(const ListFault& fault) {
    const std::string line = fault.line == 0 ? "" : formatText("ligne/line %u, ", fault.line);
    // The place is written whatever the kind, so a fault of kind None would give a place without
    // words: test for None before calling.
    return formatText("%soctet/byte %u : %s", line.c_str(), static_cast<unsigned>(fault.offset),
                      listFaultWhat(fault).c_str());
}

std::string basicNoteText(const BasicNote& note) {
    switch (note.kind) {
        case BasicNoteKind::TextTooLong: {
            // The limit is read from the constant, so the message follows if the constant changes.
            const auto most = static_cast<unsigned>(BASIC_MAX_TEXT_LINE);
            return formatText("ligne de plus de %u caractères/line longer than %u characters", most,
                              most);
        }
        case BasicNoteKind::ZeroByte:
            return "octet &00 dans la ligne/byte &00 in the line";
        case BasicNoteKind::NoNumber:
            return "ligne sans numéro (Direct command found)/line without a number (Direct "
                   "command found)";
        case BasicNoteKind::NumberOutside:
            return "numéro de ligne hors de 1 à 65535/line number outside 1 to 65535";
        case BasicNoteKind::NotPrintable:
            return "octet " + programByteText(note.byte) +
                   " hors de l'ASCII imprimable, hors d'une chaîne, d'un REM ou d'un DATA/byte "
                   "outside printable ASCII, outside a string, a REM or a DATA";
        case BasicNoteKind::PointAfterWord: {
            // Copied to a std::string for the same reason as in listFaultWhat: %s needs a
            // terminated text.
            const std::string word(note.word);
            return formatText(
                "numéro de ligne avec un point après %s : le CPC refuse la ligne (Line too "
                "long)/line number with a point after %s: the CPC refuses the line (Line too "
                "long)",
                word.c_str(), word.c_str());
        }
        case BasicNoteKind::BodyTooLong: {
            const auto size = static_cast<unsigned>(note.size);
            const auto most = static_cast<unsigned>(BASIC_MAX_BODY);
            // The arguments go size, limit, size, limit, since each half of the text names both.
            return formatText(
                "ligne trop longue une fois codée (%u octets, %u au plus)/Line too long once "
                "tokenised (%u bytes, at most %u)",
                size, most, size, most);
        }
        case BasicNoteKind::BarWithoutName:
            return "| sans nom de commande : le CPC le garde, mais la ligne échoue quand elle est "
                   "exécutée/| without a command name: the CPC keeps it, but the line fails when "
                   "it runs";
        case BasicNoteKind::KeptAsIs:
            return "caractère hors de l'ASCII imprimable gardé tel quel : le CPC l'affiche avec "
                   "son propre caractère/character outside printable ASCII kept as it is: the "
                   "CPC shows its own character for it";
        case BasicNoteKind::DroppedFromData:
            return "caractère hors de l'ASCII enlevé d'un DATA, comme le fait le CPC/character "
                   "outside ASCII dropped from a DATA, as the CPC does";
        case BasicNoteKind::SpaceInData:
            return "caractère de contrôle changé en espace dans un DATA, comme le fait le "
                   "CPC/control character made a space in a DATA, as the CPC does";
        case BasicNoteKind::Overflow:
            return "nombre trop grand (Overflow) : le CPC le garde comme du texte/number too "
                   "large (Overflow): the CPC keeps it as text";
        case BasicNoteKind::None:
            break;
    }
    return {};
}

std::string describeMessage(const BasicMessage& message) {
    std::string where;
    // A text line, column or BASIC line of 0 is left out. Each part is added to `where` on its own
    // test, in the order in which they are read.
    if (message.textLine != 0) where = formatText("%u", static_cast<unsigned>(message.textLine));
    // The colon comes with the column, so a column is meant to follow a text line: 3 and 5 give
    // "3:5".
    if (message.column != 0) where += formatText(":%u", static_cast<unsigned>(message.column));
    if (message.basicLine != 0) {
        where += formatText("%s(ligne/line %u)", where.empty() ? "" : " ", message.basicLine);
    }
    const std::string text = basicMessageText(message);
    // Without any place the words stand alone, with no " : " before them. The text goes in as an
    // argument and not as the format, so a % in it stays a plain character.
    return where.empty() ? text : formatText("%s : %s", where.c_str(), text.c_str());
}

std::string programFaultReason(const ProgramFault& fault) {
    switch (fault.kind) {
        case ProgramFaultKind::Protected:
            return "programme BASIC protégé (type 1), qui n'est pas fait de simples mots du "
                   "BASIC/protected BASIC program (type 1), which is not plain tokens";
        case ProgramFaultKind::OtherType:
            // fault.fileType is read for this kind alone; the protected type 1 has a kind and
            // words of its own above.
            return formatText(
                "fichier de type %u, pas un programme BASIC (type 0)/file of type %u, not a "
                "BASIC program (type 0)",
                fault.fileType, fault.fileType);
        case ProgramFaultKind::Text:
            return "un texte, pas un programme codé (--tokenise le code)/a text, not a tokenised "
                   "program (--tokenise tokenises it)";
        case ProgramFaultKind::Shorter:
            return "fichier plus court que son header ne le dit/file shorter than its header says";
        case ProgramFaultKind::None:
            break;
    }
    // An empty reason stands for no fault, so a caller must not print it as the end of a message
    // line.
    return {};
}
