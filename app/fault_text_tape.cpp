/*
 * Puts into words why a WAV cannot be written or read and why a tape, its container, a name or a
 * file on it is refused. The functions pick the words by the fault's kind and return French and
 * English around a slash, or an empty string for None. tapeFaultReason is the entry for tape jobs:
 * it words its own kinds and passes the fault nested in the others to cdtFaultReason,
 * tapeNameFaultReason or tapeFileFaultReason. Text taken from a file goes through a filter or an
 * escape before it is shown.
 */
#include "app/fault_text.hpp"
#include "console/hex_parse.hpp"
#include "console/text_format.hpp"

namespace {

// The names of the compressed encodings a WAV is most often met in, "" for another.
const char* wavEncodingName(unsigned tag) {
    // The tags are the format codes of a WAV's fmt chunk. The result is a string literal, so it
    // stays valid and is not to be freed.
    switch (tag) {
        case 0x0002:
            return "ADPCM Microsoft";
        case 0x0006:
            return "A-law";
        case 0x0007:
            return "mu-law";
        case 0x0011:
            return "ADPCM IMA";
        case 0x0031:
            return "GSM 6.10";
        case 0x0050:
            return "MPEG";
        case 0x0055:
            return "MP3";
        // The empty name, not a null pointer, marks an unlisted tag, so the caller may look at its
        // first character without a test for null.
        default:
            return "";
    }
}

}  // namespace

std::string wavFaultReason(const WavFault& fault) {
    switch (fault.kind) {
        case WavFaultKind::Rate: {
            // The rate is given once in each language; the three rates accepted are fixed in the
            // words, so a change of what the writer takes needs a change here.
            const std::string rate = std::to_string(fault.rate);
            return "fréquence " + rate + " Hz : 44100, 48000 ou 22050/rate " + rate +
                   " Hz: 44100, 48000 or 22050";
        }
        case WavFaultKind::TooLong:
            return "son de plus de 2^30 échantillons/audio of more than 2^30 samples";
        case WavFaultKind::None:
            break;
    }
    return {};
}

std::string wavReadFaultReason(const WavReadFault& fault) {
    // Joins the halves for the cases that format each language apart; texts without a value are
    // written whole.
    const auto both = [](const std::string& french, const std::string& english) {
        return french + "/" + english;
    };
    switch (fault.kind) {
        case WavReadFaultKind::Rf64:
            return "WAV RF64 (plus de 4 Gio), non lu/RF64 WAV (over 4 GiB), not read";
        case WavReadFaultKind::NotRiff:
            return "pas un fichier WAV (ni RIFF ni WAVE)/not a WAV file (no RIFF WAVE)";
        case WavReadFaultKind::NotWave: {
            // Each control byte of the form's ID shown as '?'.
            std::string form;
            // Holds whether char is signed or not: a byte such as 0x89 is either negative, and
            // fails the first test, or 137, and fails the second.
            for (const char c : fault.form) form.push_back(c >= 0x20 && c < 0x7F ? c : '?');
            return both("fichier RIFF de type « " + form + " », pas WAVE",
                        "RIFF file of type \"" + form + "\", not WAVE");
        }
        case WavReadFaultKind::PcmBits:
            // French and English put the number in different places, so each half has its own
            // format and gets the value again.
            return both(formatText("WAV PCM de %u bits : 8, 16, 24 ou 32", fault.bits),
                        formatText("%u-bit PCM WAV: 8, 16, 24 or 32", fault.bits));
        case WavReadFaultKind::FloatBits:
            return both(formatText("WAV flottant de %u bits : 32 ou 64", fault.bits),
                        formatText("%u-bit float WAV: 32 or 64", fault.bits));
        case WavReadFaultKind::Encoding: {
            const char* name = wavEncodingName(fault.tag);
            // A listed tag is told by name and number, 0x0011 as "compressed WAV (ADPCM IMA,
            // format 0x0011)". One without a name falls through to the wording below, where 0x1234
            // gives "WAV of unknown format 0x1234".
            if (*name != '\0') {
                return both(formatText("WAV compressé (%s, format 0x%04X)", name, fault.tag),
                            formatText("compressed WAV (%s, format 0x%04X)", name, fault.tag));
            }
            return both(formatText("WAV au format 0x%04X inconnu", fault.tag),
                        formatText("WAV of unknown format 0x%04X", fault.tag));
        }
        case WavReadFaultKind::ShortFormat:
            // fault.size is the length of the fmt chunk, whose fixed fields take 16 bytes.
            return both(formatText("bloc fmt de %u octets, 16 au moins", fault.size),
                        formatText("fmt chunk of %u bytes, at least 16", fault.size));
        case WavReadFaultKind::NoSubFormat:
            return "WAV extensible sans sous-format/extensible WAV without a sub-format";
        case WavReadFaultKind::Channels:
            return both(formatText("WAV de %u canaux : 1 ou 2", fault.channels),
                        formatText("%u-channel WAV: 1 or 2", fault.channels));
        case WavReadFaultKind::Rate:
            return both(formatText("WAV à %u Hz : de 8000 à 768000", fault.rate),
                        formatText("%u Hz WAV: 8000 to 768000", fault.rate));
        case WavReadFaultKind::Inconsistent:
            // The three numbers are told together because they only clash with each other: 2
            // channels of 16 bits make frames of 4 bytes, so any other frame size contradicts
            // them. Both halves take them in the same order.
            return both(formatText("en-tête WAV incohérent : trames de %u octets pour %u canaux "
                                   "de %u bits",
                                   fault.frameSize, fault.channels, fault.bits),
                        formatText("inconsistent WAV header: frames of %u bytes for %u channels "
                                   "of %u bits",
                                   fault.frameSize, fault.channels, fault.bits));
        // Kept apart from NoFormat below: here the data chunk was met before any fmt chunk, there
        // the fmt chunk is simply absent.
        case WavReadFaultKind::DataBeforeFormat:
            return "WAV sans bloc fmt avant ses données/WAV without a fmt chunk before its data";
        case WavReadFaultKind::DataPastHead:
            return "WAV dont les données commencent après 1 Mio/WAV whose data start past 1 MiB";
        case WavReadFaultKind::NoFormat:
            return "WAV sans bloc fmt/WAV without a fmt chunk";
        case WavReadFaultKind::NoData:
            return "WAV sans bloc data/WAV without a data chunk";
        case WavReadFaultKind::None:
            break;
    }
    return {};
}

std::string tapeNameFaultReason(const TapeNameFault& fault) {
    switch (fault.kind) {
        case TapeNameFaultKind::Empty:
            return "nom vide/empty name";
        case TapeNameFaultKind::TooLong: {
            // The length is shown as the fault gives it, past the limit: 17 gives "17-character
            // name, at most 16 on tape".
            const std::string length = std::to_string(fault.length);
            return "nom de " + length + " caractères, 16 au plus sur cassette/" + length +
                   "-character name, at most 16 on tape";
        }
        case TapeNameFaultKind::Unprintable:
            // The character itself is not quoted, since it could not be shown.
            return "caractère non imprimable dans le nom/unprintable character in the name";
        case TapeNameFaultKind::None:
            break;
    }
    return {};
}

std::string cdtFaultReason(const CdtFault& fault) {
    switch (fault.kind) {
        case CdtFaultKind::TooShort:
            return "fichier de " + std::to_string(fault.size) + " octets, pas une cassette .cdt/" +
                   std::to_string(fault.size) + "-byte file, no .cdt tape";
        case CdtFaultKind::Signature: {
            // As a listing shows a name: a byte of a binary file, a PNG's 0x89, never raw.
            const std::string shown = escapedText(fault.found);
            return "signature \"" + shown + "\" au lieu de \"ZXTape!\"/signature \"" + shown +
                   "\" instead of \"ZXTape!\"";
        }
        case CdtFaultKind::Version: {
            // to_string writes each part as a number, even if it is held in a single byte, where
            // appending the byte itself would add a character: 1 and 20 give "1.20".
            const std::string version =
                std::to_string(fault.major) + "." + std::to_string(fault.minor);
            return "version " + version + " du format TZX non prise en charge/TZX version " +
                   version + " not supported";
        }
        case CdtFaultKind::CutShort: {
            // The start that both languages share, with its bracket left open; each half adds the
            // offset and closes it. Block 4 with ID 0x10 at byte 1200, with 500 bytes announced
            // and 320 there, reads "block 0x10 (4, byte 1200) cut short: 500 bytes announced, 320
            // there".
            const std::string block =
                "0x" + hexByteText(fault.id) + " (" + std::to_string(fault.block) + ", ";
            return "bloc " + block + "octet " + std::to_string(fault.offset) +
                   ") coupé : " + std::to_string(fault.needed) + " octets annoncés, " +
                   std::to_string(fault.there) + " présents/block " + block + "byte " +
                   std::to_string(fault.offset) + ") cut short: " + std::to_string(fault.needed) +
                   " bytes announced, " + std::to_string(fault.there) + " there";
        }
        case CdtFaultKind::None:
            break;
    }
    return {};
}

std::string tapeFileFaultReason(const TapeFileFault& fault) {
    const std::string block = std::to_string(fault.block);
    // "bloc 3 : <french>/block 3: <english>"
    const auto blockFault = [&block](const std::string& french, const std::string& english) {
        return "bloc " + block + " : " + french + "/block " + block + ": " + english;
    };
    // "bloc 3 <french>/block 3 <english>"
    const auto blockState = [&block](const std::string& french, const std::string& english) {
        return "bloc " + block + " " + french + "/block " + block + " " + english;
    };
    switch (fault.kind) {
        case TapeFileFaultKind::HeaderCrc:
            return blockFault("CRC de l'en-tête faux", "bad header CRC");
        case TapeFileFaultKind::DataMissing:
            return blockFault("enregistrement de données absent", "data record missing");
        case TapeFileFaultKind::DataCut:
            return blockFault("enregistrement de données coupé", "data record cut short");
        case TapeFileFaultKind::DataCrc: {
            // Only this kind has a segment: a data record carries a CRC for each of its segments,
            // so the number tells which one failed.
            const std::string segment = std::to_string(fault.segment);
            return blockFault("CRC faux, segment " + segment, "bad CRC, segment " + segment);
        }
        case TapeFileFaultKind::OutOfOrder:
            return blockState("hors d'ordre", "out of order");
        case TapeFileFaultKind::Missing:
            return blockState("absent", "missing");
        case TapeFileFaultKind::EndMissing:
            // Differs from Missing in its consequence: the absent block is the one that should
            // have ended the file.
            return blockState("absent, la fin du fichier manque",
                              "missing, the end of the file is missing");
        case TapeFileFaultKind::None:
            break;
    }
    return {};
}

std::string tapeFaultReason(const TapeFault& fault) {
    switch (fault.kind) {
        case TapeFaultKind::NotCdt:
            // For this kind, and for BadName and Damaged, the nested fault must be filled in: if
            // its own kind were None, the reason would be empty.
            return cdtFaultReason(fault.cdt);
        case TapeFaultKind::BadName:
            return tapeNameFaultReason(fault.name);
        case TapeFaultKind::FileTooLarge: {
            // The name goes through printableText before it enters the message, here and for
            // NotFound.
            const std::string name = printableText(fault.file);
            // The limit is written out in the words, so it does not follow a change of the limit
            // elsewhere.
            return name + " : " + std::to_string(fault.size) +
                   " octets, 65536 au plus sur cassette/" + name + ": " +
                   std::to_string(fault.size) + " bytes, at most 65536 on tape";
        }
        case TapeFaultKind::NotFound: {
            const std::string shown = printableText(fault.file);
            return "pas de fichier " + shown + " sur la cassette/no file " + shown + " on the tape";
        }
        case TapeFaultKind::Damaged:
            // Tells the block but not the file, so a caller that wants the name in its line adds
            // it.
            return tapeFileFaultReason(fault.damage);
        case TapeFaultKind::TapeTooLarge:
            // fault.size is here the size that the whole tape would reach, not that of one file.
            // The limit in bytes comes from TAPE_MAX_SIZE, but "16 Mio" and "16 MiB" are fixed
            // words and must be changed along with the constant.
            return "la cassette ferait " + std::to_string(fault.size) + " octets, " +
                   std::to_string(TAPE_MAX_SIZE) + " (16 Mio) au plus/the tape would be " +
                   std::to_string(fault.size) + " bytes, at most " + std::to_string(TAPE_MAX_SIZE) +
                   " (16 MiB)";
        case TapeFaultKind::None:
            break;
    }
    return {};
}
