// buildHeader with any values and any name: the header it builds verifies, decodes
// to the values' low bits, holds the name by the rule, and is 0 everywhere else.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz_check.hpp"
#include "header/amsdos_header.hpp"

namespace {

// The first 20 input bytes are the five integer arguments; whatever follows them is the name.
constexpr std::size_t VALUE_BYTES = 5 * sizeof(std::int32_t);

// Header bytes 1 to 12 as the name rule fills them for `name`.
std::array<std::uint8_t, 12> expectedNameBytes(std::string_view name) {
    // Index 0 stands for header byte 1. The longest writes end at index 10, so the last element,
    // header byte 12, stays 0.
    std::array<std::uint8_t, 12> bytes{};
    const auto put = [&bytes](std::size_t at, std::string_view part) {
        std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // Under four characters the whole name goes to the last field: "AB" lands in header bytes 9
    // and 10. The test also keeps `name.size() - 4` below from wrapping around.
    if (name.size() < 4) {
        put(8, name);
    } else {
        // The fourth character from the end is dropped whatever it is, and the front is cut to 8:
        // "GAME.BAS" gives "GAME" and "BAS".
        put(0, name.substr(0, std::min<std::size_t>(name.size() - 4, 8)));
        put(8, name.substr(name.size() - 3));
    }
    return bytes;
}

// Bytes 19, 20 and 23 lie between fields and are left out, so they must be 0.
bool isFieldByte(std::size_t offset) {
    return offset <= 12 || offset == 18 || offset == 21 || offset == 22 ||
           (offset >= 24 && offset <= 27) || (offset >= 64 && offset <= 68);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::int32_t, 5> values{};  // user, type, load, exec, length
    std::memcpy(values.data(), data, std::min(size, VALUE_BYTES));
    const std::string_view name =
        size > VALUE_BYTES ? std::string_view(reinterpret_cast<const char*>(data) + VALUE_BYTES,
                                              size - VALUE_BYTES)
                           : std::string_view();
    const auto low = [&values](std::size_t index, std::uint32_t mask) {
        return static_cast<std::uint32_t>(values[index]) & mask;
    };

    // A block of its own, so that AddressSanitizer catches any byte written past it.
    auto header = std::make_unique<AmsdosHeader>();
    header->fill(0xA5);
    // The low bits of each value, as the menu keeps them of its answers.
    const int sum = buildHeader(
        *header, static_cast<std::uint8_t>(values[0]), static_cast<std::uint8_t>(values[1]),
        static_cast<std::uint16_t>(values[2]), static_cast<std::uint16_t>(values[3]), name,
        static_cast<std::uint32_t>(values[4]));

    requireProperty(verifyHeader(*header), "a built header verifies");
    requireProperty(sum == headerChecksum(*header) && sum >= 0 && sum <= 17085,
                    "the sum returned is the checksum, 0 to 17085");
    const AmsdosHeaderFields fields = decodeHeader(*header);
    requireProperty(fields.user == low(0, 0xFF) && fields.fileType == low(1, 0xFF),
                    "user and type keep their low 8 bits");
    requireProperty(fields.loadAddress == low(2, 0xFFFF) && fields.execAddress == low(3, 0xFFFF),
                    "addresses keep their low 16 bits");
    requireProperty(fields.logicalLength == low(4, 0xFFFF), "the length keeps its low 16 bits");
    requireProperty(fields.checksum == static_cast<std::uint32_t>(sum), "the sum is stored");
    const AmsdosHeader& bytes = *header;
    requireProperty(
        bytes[64] == bytes[24] && bytes[65] == bytes[25] && bytes[66] == low(4, 0xFF0000) >> 16,
        "the real length is the length's 24 bits");
    const auto nameBytes = expectedNameBytes(name);
    requireProperty(std::equal(nameBytes.begin(), nameBytes.end(), bytes.begin() + 1),
                    "bytes 1-12 hold the name by the rule, byte 12 is 0");
    for (std::size_t offset = 0; offset < HEADER_SIZE; ++offset) {
        requireProperty(isFieldByte(offset) || bytes[offset] == 0, "every other byte is 0");
    }
    return 0;
}
