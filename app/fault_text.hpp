// The words of the faults that the code below app/ gives as values: each kind
// turned into its exit status and its one bilingual line, here alone. The words
// are kept by area: fault_text.cpp (statuses, writes, headers, names),
// fault_text_basic.cpp, fault_text_disc.cpp and fault_text_tape.cpp.
#pragma once

#include <string>
#include <vector>

#include "app/jobs/failure.hpp"
#include "basic/basic_lister.hpp"
#include "basic/basic_program.hpp"
#include "basic/basic_tokeniser.hpp"
#include "disc/amsdos_disc.hpp"
#include "disc/amsdos_name.hpp"
#include "disc/dsk_image.hpp"
#include "header/amsdos_header.hpp"
#include "system/replace_file.hpp"
#include "tape/cdt_container.hpp"
#include "tape/cpc_tape.hpp"
#include "tape/tape_records.hpp"
#include "tape/tape_wav.hpp"
#include "tape/wav_reader.hpp"

// The exit status of a change of a disc other than Done: 4 for a full disc or
// directory, 5 for a damaged disc, 6 for a name not on it, 2 for a user above 15, 1
// for a read-only file.
ExitStatus statusOf(DiscOutcome outcome);

// The exit status of `outcome`: 0, 6 for a name not on the tape, 4 for a tape past
// its size, 5 for no tape or a damaged one.
ExitStatus statusOf(TapeOutcome outcome);

// Why a text is no AMSDOS name or pattern, as the reason of its line: "nom
// vide/empty name", "minuscule « a » dans le nom/lower case 'a' in the name"...
std::string nameFaultReason(const NameFault& fault);

// Returns the one message line for `text` that is no AMSDOS name, for `fault`:
// "TEXT : pas un nom Amsdos/no AMSDOS name (REASON)".
std::string notAnAmsdosName(std::string_view text, const NameFault& fault);

// The warning clause of `oddity` (not None), as a job tells it after the file's name.
std::string headerOddityText(HeaderOddity oddity);

// Returns the message line of a file `name` that cannot be written for `reason`:
// "NAME : écriture impossible/cannot write (REASON)".
std::string cannotWrite(const std::string& name, const std::string& reason);

// The reason given for a symbolic link that another user planted in a sticky
// folder that everyone may write, which is not followed.
std::string plantedLinkReason();

// Why the writer refuses or fails a file, as the reason of its line: "symbolic
// link", "not a file", or the system's text for its error number.
std::string writeFaultReason(const WriteFault& fault);

// The message line of `fault` (not None), without its line end: "NAME : écriture
// impossible/cannot write (REASON)", "FOLDER : écriture impossible dans ce
// dossier/cannot write in this folder (REASON)", "FOLDER : " and plantedLinkReason,
// or for the file spared "NAME : " and `spared.reason`. Its status is always 1.
std::string writeFaultLine(const WriteFault& fault, const SparedFile& spared = {});

// Why a program cannot be listed, as the reason of its line: "ligne/line N,
// octet/byte K : WHAT", the line left out before the lines are read.
std::string listFaultReason(const ListFault& fault);

// What `note` says of a line of BASIC text, in the program's two languages.
std::string basicNoteText(const BasicNote& note);

// "3:5 (ligne/line 30) : " and what `message` says, the parts that are not known
// left out.
std::string describeMessage(const BasicMessage& message);

// Why a file holds no program to list, as the reason of its line.
std::string programFaultReason(const ProgramFault& fault);

// Why an image, or one of its tracks, cannot be read: "signature inconnue/unknown
// signature: "XV - CPC"", "piste 3 : secteur C5 absent/track 3: sector C5 missing",
// "piste 1 face 1 : ..." for logical track 3 of two sides.
std::string dskFaultText(const DskFault& fault);

// Why no directory can be read from an image: the container's fault, or
// "répertoire illisible/directory unreadable" and that of its track.
std::string discReadFaultText(const DiscReadFault& fault);

// Returns "NAME : pas sur le disque/not on the disc (user N)": the one way of saying
// that no file of that name is in that user area.
std::string notOnDiscReason(std::string_view name, std::uint8_t user);

// Why a change of a disc, or a read of one of its files, did not go through (`fault`
// not None): "disque plein/disc full: 3K nécessaires/needed, 1K libres/free"...
std::string discFaultText(const DiscFault& fault);

// What is wrong with a file's entries: "NAME (user N) : extent 0 absent/extent 0
// missing".
std::string discDamageText(const DiscDamage& damage);

// What is damaged on the disc of `catalogue`, one reason a line, the container's
// faults first.
std::vector<std::string> discDamageTexts(const DiscCatalogue& catalogue);

// Why a WAV is not rendered, as the reason of its line: "fréquence 11025 Hz :
// 44100, 48000 ou 22050/rate 11025 Hz: 44100, 48000 or 22050"...
std::string wavFaultReason(const WavFault& fault);

// What a WAV is that no sound can be read from, as the reason of its line:
// "WAV compressé (MP3, format 0x0055)/compressed WAV (MP3, format 0x0055)", "WAV de
// 6 canaux : 1 ou 2/6-channel WAV: 1 or 2"...
std::string wavReadFaultReason(const WavReadFault& fault);

// Why a text can name no file on tape, as the reason of its line: "nom vide/empty
// name", "nom de 17 caractères, 16 au plus sur cassette/17-character name, at
// most 16 on tape"...
std::string tapeNameFaultReason(const TapeNameFault& fault);

// Why a file is no .cdt, as the reason of its line: "fichier de 3 octets, pas une
// cassette .cdt/3-byte file, no .cdt tape", "signature ... au lieu de ..."...
std::string cdtFaultReason(const CdtFault& fault);

// Why a file of a tape cannot be read whole, told with its block: "bloc 2 : CRC
// faux, segment 3/block 2: bad CRC, segment 3", "bloc 4 absent/block 4 missing"...
std::string tapeFileFaultReason(const TapeFileFault& fault);

// Why a tape job refuses or fails, as the reason of its line: the container's
// fault, a name's, "NAME : 70000 octets, 65536 au plus sur cassette/NAME: 70000
// bytes, at most 65536 on tape", "pas de fichier NAME sur la cassette/no file NAME
// on the tape", the damage of a file, or the size the tape would have.
std::string tapeFaultReason(const TapeFault& fault);
