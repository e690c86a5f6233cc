// Writes the TAP fixtures of the end-to-end tests and lists the records of TAP files.
//
//   make_test_tap <set> <out.tap>          write one fixture set
//   make_test_tap list-records <file.tap>  one line per record; exit 1 unless
//                                          the file is made of whole records
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kHeaderFlag = 0x00;
constexpr std::uint8_t kDataFlag = 0xFF;
constexpr std::size_t kHeaderBlockSize = 19;  // flag + 17 header bytes + checksum
// As parameter 1 of a program header, a value of 32768 or more tells the ROM not to start the
// program after loading.
constexpr std::uint16_t kNoAutostart = 32768;

// The values go to tape as the first payload byte of a header, and kind_of_header matches the same
// numbers as literals, so both must change together.
enum class HeaderType : std::uint8_t { Program = 0, NumberArray = 1, CharArray = 2, Bytes = 3 };

// Low byte first: 0x1234 is appended as 34 12.
void append_le16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Does no bounds check: the caller must know that at + 1 is inside the vector.
std::uint16_t read_le16(const Bytes& in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

// Gives 0 for an empty vector. Over a whole block, checksum included, an intact block also gives
// 0, which is the test print_record uses.
std::uint8_t xor_of(const Bytes& bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum ^= b;
  return sum;
}

// A tape block: flag, payload, XOR checksum over both.
Bytes make_block(std::uint8_t flag, const Bytes& payload) {
  Bytes block;
  block.reserve(payload.size() + 2);
  block.push_back(flag);
  block.insert(block.end(), payload.begin(), payload.end());
  // The checksum has to be pushed last, because it covers everything already in the block,
  // including the flag.
  block.push_back(xor_of(block));
  return block;
}

// Names are given as raw bytes so that fixtures can hold any byte value.
Bytes make_header(HeaderType type, const Bytes& name, std::uint16_t data_length, std::uint16_t param1,
                  std::uint16_t param2) {
  // The braces make a one-element vector holding the type; parentheses would make a vector of that
  // many zeros.
  Bytes payload{static_cast<std::uint8_t>(type)};
  // Short names are padded with spaces and long ones cut at ten bytes, so the payload is 1 + 10 +
  // 6 = 17 bytes and the finished block matches kHeaderBlockSize.
  for (std::size_t i = 0; i < 10; ++i) payload.push_back(i < name.size() ? name[i] : ' ');
  append_le16(payload, data_length);
  append_le16(payload, param1);
  append_le16(payload, param2);
  return make_block(kHeaderFlag, payload);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Holds complete blocks in tape order, without the TAP length prefix, which is only added by
// serialise.
class Tape {
 public:
  void add(const Bytes& block) { blocks_.push_back(block); }

  // A header block and the data block it announces.
  void add_file(HeaderType type, const std::string& name, const Bytes& data, std::uint16_t param1,
                std::uint16_t param2) {
    add_file(type, text(name), data, param1, param2);
  }
  void add_file(HeaderType type, const Bytes& name, const Bytes& data, std::uint16_t param1,
                std::uint16_t param2) {
    // The header announces the data alone, without flag and checksum: the 16 bytes of
    // border_flash_code are announced as 16, while their block is 18 bytes long. Lengths are
    // 16-bit, so the data must stay small enough for its block to fit in 65535 bytes.
    add(make_header(type, name, static_cast<std::uint16_t>(data.size()), param1, param2));
    add(make_block(kDataFlag, data));
  }

  // Each record is a little-endian length followed by the block. The length counts flag and
  // checksum but not its own two bytes, so a header record starts with 13 00.
  Bytes serialise() const {
    Bytes out;
    for (const Bytes& block : blocks_) {
      append_le16(out, static_cast<std::uint16_t>(block.size()));
      out.insert(out.end(), block.begin(), block.end());
    }
    return out;
  }

 private:
  std::vector<Bytes> blocks_;
};

// ---- Spectrum BASIC -------------------------------------------------------

namespace token {
constexpr std::uint8_t kScreen = 0xAA, kCode = 0xAF, kTo = 0xCC, kInk = 0xD9, kPaper = 0xDA,
                       kBorder = 0xE7, kRem = 0xEA, kFor = 0xEB, kGoTo = 0xEC, kLoad = 0xEF,
                       kPause = 0xF2, kNext = 0xF3, kPrint = 0xF5, kCls = 0xFB;
}

// A number in a program line: its digits, then the hidden 5-byte small-integer form.
Bytes basic_number(std::uint16_t value) {
  // The digits are what a listing shows, while the ROM calculates with the hidden form after the
  // 0x0E marker. 300 becomes the text 300, then 0E 00 00 2C 01 00. The second zero is the sign
  // byte, so only non-negative values can be written.
  Bytes out = text(std::to_string(value));
  out.insert(out.end(), {0x0E, 0x00, 0x00});
  append_le16(out, value);
  out.push_back(0x00);
  return out;
}

// Builds the program area in tape form. Lines are stored in the order of the calls and nothing
// sorts them, so callers must add them by ascending number.
class BasicProgram {
 public:
  // Pieces are tokens, text and numbers, already in their tape form.
  BasicProgram& line(std::uint16_t number, std::initializer_list<Bytes> pieces) {
    Bytes body;
    for (const Bytes& piece : pieces) body.insert(body.end(), piece.begin(), piece.end());
    body.push_back(0x0D);
    bytes_.push_back(static_cast<std::uint8_t>(number >> 8));  // line numbers are big-endian
    bytes_.push_back(static_cast<std::uint8_t>(number & 0xFF));
    append_le16(bytes_, static_cast<std::uint16_t>(body.size()));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

Bytes tok(std::uint8_t t) { return Bytes{t}; }
Bytes num(std::uint16_t n) { return basic_number(n); }

// Program fixtures carry no variables, so the program length (parameter 2) is the data length.
void add_program(Tape& tape, const std::string& name, const BasicProgram& program, std::uint16_t autostart) {
  const Bytes& data = program.bytes();
  tape.add_file(HeaderType::Program, name, data, autostart, static_cast<std::uint16_t>(data.size()));
}

BasicProgram greeting_program() {
  BasicProgram p;
  p.line(10, {tok(token::kBorder), num(1), text(":"), tok(token::kPaper), num(1), text(":"), tok(token::kInk),
              num(7), text(":"), tok(token::kCls)})
      .line(20, {tok(token::kPrint), text("\"Morvane test tape\"")})
      .line(30, {tok(token::kFor), text("i="), num(1), tok(token::kTo), num(3), text(":"), tok(token::kPrint),
                 text("i:"), tok(token::kNext), text("i")})
      .line(40, {tok(token::kLoad), text("\"\""), tok(token::kCode)})
      .line(50, {tok(token::kGoTo), num(20)});
  return p;
}

BasicProgram screen_loader_program() {
  BasicProgram p;
  p.line(10, {tok(token::kBorder), num(0), text(":"), tok(token::kPaper), num(0), text(":"), tok(token::kCls)})
      .line(20, {tok(token::kLoad), text("\"\""), tok(token::kScreen)})
      .line(30, {tok(token::kPause), num(0)});
  return p;
}

// The remark is stored character by character, so keywords inside it stay plain letters and are
// not turned into tokens.
BasicProgram remark_program(const std::string& remark) {
  BasicProgram p;
  p.line(1, {tok(token::kRem), text(remark)});
  return p;
}

// ---- Other data -----------------------------------------------------------

// Cycles the border colours until a key is pressed.
Bytes border_flash_code() {
  // The only jump is relative, so the code runs at any address. Its offset 0xF2 is -14, counted
  // from the ret at byte 15, and lands on the out at byte 1; adding or removing a byte in the loop
  // means changing it. Register b keeps the colour while the keys are read, and ld a,b leaves the
  // flags of and 31 intact for the jump.
  return {
      0xAF,              // xor a
      0xD3, 0xFE,        // loop: out (254),a
      0x3C,              // inc a
      0xE6, 0x07,        // and 7
      0x47,              // ld b,a
      0xDB, 0xFE,        // in a,(254)
      0x2F,              // cpl
      0xE6, 0x1F,        // and 31
      0x78,              // ld a,b
      0x28, 0xF2,        // jr z,loop
      0xC9,              // ret
  };
}

// DIM a(4) holding 1..4: dimension count, dimension sizes, then 5-byte small integers.
Bytes number_array_data() {
  // The result is 1 + 2 + 4 * 5 = 23 bytes; the value 3, for example, is stored as 00 00 03 00 00.
  Bytes out{1};
  append_le16(out, 4);
  for (std::uint16_t value = 1; value <= 4; ++value) {
    out.insert(out.end(), {0x00, 0x00});
    append_le16(out, value);
    out.push_back(0x00);
  }
  return out;
}

// DIM b$(2,6) holding two words.
Bytes char_array_data() {
  Bytes out{2};
  append_le16(out, 2);
  append_le16(out, 6);
  // Strings in a character array have a fixed width, so each word is padded to six characters and
  // the text must be exactly 2 * 6 = 12 long.
  Bytes words = text("tape  reels ");
  out.insert(out.end(), words.begin(), words.end());
  return out;
}

constexpr std::uint16_t kScreenStart = 16384;
constexpr std::size_t kBitmapSize = 6144;
// The bitmap plus 768 colour cells, one byte for each of 32 * 24. kind_of_header also uses this
// size to recognise a screen.
constexpr std::size_t kScreenSize = 6912;

// Screen rows are not stored in order: the top two bits of y choose the third, the low three the
// pixel line within a character, and the middle three the character row. For x = 10, y = 9 that is
// 256 + 32 + 1 = 289. Needs x in 0..255 and y in 0..191 to stay inside the bitmap.
std::size_t bitmap_offset(int x, int y) {
  return static_cast<std::size_t>(((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2) | (x >> 3));
}

void plot(Bytes& screen, int x, int y) {
  // The leftmost pixel is the highest bit, so x = 10 sets 0x20. The OR keeps pixels already drawn
  // in the same byte.
  screen[bitmap_offset(x, y)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
}

// A frame with both diagonals over bands of colour. The bitmap stays mostly clear
// because clear bits take half the tape time of set ones.
Bytes picture() {
  Bytes screen(kScreenSize, 0);
  constexpr int kWidth = 256, kHeight = 192;
  for (int x = 0; x < kWidth; ++x) {
    plot(screen, x, 0);
    plot(screen, x, kHeight - 1);
  }
  for (int y = 0; y < kHeight; ++y) {
    plot(screen, 0, y);
    plot(screen, kWidth - 1, y);
    // Multiplying before dividing keeps the slope: y = 191 gives x = 254, whereas kWidth / kHeight
    // alone would round down to 1.
    plot(screen, y * kWidth / kHeight, y);
    plot(screen, kWidth - 1 - y * kWidth / kHeight, y);
  }
  constexpr std::uint8_t kBright = 0x40, kWhiteInk = 0x07;
  for (std::size_t cell = 0; cell < kScreenSize - kBitmapSize; ++cell) {
    const auto row = static_cast<std::uint8_t>(cell / 32);
    // Three character rows share a colour, so the 24 rows give eight bands. Row 10 is in band 3
    // and its cells become 0x40 | 0x18 | 0x07 = 0x5F.
    const auto paper = static_cast<std::uint8_t>((row / 3) % 8);
    screen[kBitmapSize + cell] = static_cast<std::uint8_t>(kBright | (paper << 3) | kWhiteInk);
  }
  return screen;
}

// Steps by 7 modulo 256, so no value repeats within the first 256 bytes; seed 0x10 starts 10 17
// 1E.
Bytes short_data(std::uint8_t seed, std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

// ---- Fixture sets ---------------------------------------------------------

Tape programs_set() {
  Tape tape;
  add_program(tape, "demo", greeting_program(), 10);
  tape.add_file(HeaderType::Bytes, "flash", border_flash_code(), 32768, 32768);
  constexpr std::uint16_t kArrayA = 0x81, kArrayB = 0xC2;  // variable letters as the ROM stores them
  // The variable letter belongs in the high byte of parameter 1, so 0x81 is written as 0x8100.
  tape.add_file(HeaderType::NumberArray, "numbers", number_array_data(), kArrayA << 8, 0x8000);
  tape.add_file(HeaderType::CharArray, "words", char_array_data(), kArrayB << 8, 0x8000);
  add_program(tape, "second", remark_program("no autostart"), kNoAutostart);
  return tape;
}

// The loader must come before the picture, since its LOAD takes the screen from further along the
// tape.
Tape screen_set() {
  Tape tape;
  add_program(tape, "demo", screen_loader_program(), 10);
  tape.add_file(HeaderType::Bytes, "picture", picture(), kScreenStart, 32768);
  return tape;
}

// Puts blocks without a header both before a program and after its data, one of them with a flag
// that is neither header nor data.
Tape headerless_set() {
  Tape tape;
  tape.add(make_block(kDataFlag, short_data(0x10, 200)));
  tape.add(make_block(0x42, short_data(0xA0, 64)));
  add_program(tape, "after", remark_program("headerless blocks come first"), 1);
  tape.add(make_block(kDataFlag, short_data(0x33, 40)));
  return tape;
}

Tape oddnames_set() {
  // Every name is already ten bytes long, so make_header neither pads nor cuts it.
  const std::vector<Bytes> names = {
      text("Game 1/2  "), text("          "), text("  x       "),
      Bytes{'o', 0x7F, 0x80, '%', 'd', ' ', ' ', ' ', ' ', ' '}, text("a:b*c?d|e "),
  };
  Tape tape;
  std::uint8_t seed = 1;
  for (const Bytes& name : names) {
    const Bytes program = remark_program("odd name").bytes();
    tape.add_file(HeaderType::Program, name, program, kNoAutostart, static_cast<std::uint16_t>(program.size()));
    // A headerless block follows each program, and the changing seed gives each one different
    // contents.
    tape.add(make_block(kDataFlag, short_data(seed++, 24)));
  }
  return tape;
}

// The map is built on the first call and the same object is returned afterwards, which write_set
// relies on when it compares find with end. A new set only needs an entry here to be writable and
// named in the error message.
const std::map<std::string, std::function<Tape()>>& fixture_sets() {
  static const std::map<std::string, std::function<Tape()>> sets = {
      {"programs", programs_set},
      {"screen", screen_set},
      {"headerless", headerless_set},
      {"oddnames", oddnames_set},
  };
  return sets;
}

// ---- Listing records ------------------------------------------------------

std::uint32_t fnv1a(const Bytes& bytes) {
  std::uint32_t hash = 2166136261u;
  // The multiplication is meant to wrap at 32 bits, as FNV-1a defines.
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

// Call only after is_header has accepted the block, because the fixed offsets are read unchecked.
// They are type at 1, name at 2 to 11, length at 12 and parameter 1 at 14.
std::string kind_of_header(const Bytes& block) {
  switch (block[1]) {
    case 0: return "program";
    case 1: return "numarray";
    case 2: return "chararray";
    // Only the length decides, so code of 6912 bytes is listed as a screen whatever its start
    // address.
    case 3: return read_le16(block, 12) == kScreenSize ? "screen" : "code";
    default: return "header";
  }
}

// The size test comes first and keeps block[0] from being read in an empty block. The checksum
// plays no part, so a damaged header is still listed with its fields.
bool is_header(const Bytes& block) { return block.size() == kHeaderBlockSize && block[0] == kHeaderFlag; }

// "<index> <size> <flag> <ok|bad> <hash> data"
// "<index> <size> <flag> <ok|bad> <hash> <kind> <length> <param1> [<name>]"
void print_record(std::size_t index, const Bytes& block) {
  const bool checksum_ok = xor_of(block) == 0;
  std::printf("%zu %zu %02x %s %08x", index, block.size(), block.empty() ? 0 : block[0],
              checksum_ok ? "ok" : "bad", fnv1a(block));
  if (!is_header(block)) {
    std::printf(" data\n");
    return;
  }
  std::printf(" %s %u %u [", kind_of_header(block).c_str(), read_le16(block, 12), read_le16(block, 14));
  // The name is written as raw bytes and may contain control characters or a bracket, so a reader
  // of the listing should take exactly ten bytes after the opening bracket.
  for (std::size_t i = 2; i < 12; ++i) std::fputc(block[i], stdout);
  std::printf("]\n");
}

// Only a file that cannot be opened gives nullopt; an empty file gives an empty vector, which
// list_records accepts with exit code 0.
std::optional<Bytes> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

int list_records(const std::string& path) {
  const auto contents = read_file(path);
  if (!contents) {
    std::cerr << path << ": cannot read\n";
    return 1;
  }
  std::size_t at = 0, index = 0;
  while (at < contents->size()) {
    if (contents->size() - at < 2) {
      std::cerr << path << ": stray byte at offset " << at << "\n";
      return 1;
    }
    const std::size_t size = read_le16(*contents, at);
    // The check above leaves at least two bytes, so the unsigned subtraction cannot wrap. Records
    // before a broken one have already been printed by then.
    if (contents->size() - at - 2 < size) {
      std::cerr << path << ": record " << index << " at offset " << at << " claims " << size << " bytes, "
                << contents->size() - at - 2 << " remain\n";
      return 1;
    }
    const auto begin = contents->begin() + static_cast<std::ptrdiff_t>(at + 2);
    print_record(index++, Bytes(begin, begin + static_cast<std::ptrdiff_t>(size)));
    at += 2 + size;
  }
  return 0;
}

int write_set(const std::string& set, const std::string& path) {
  const auto found = fixture_sets().find(set);
  if (found == fixture_sets().end()) {
    std::cerr << "unknown set '" << set << "'; sets:";
    for (const auto& [name, make] : fixture_sets()) std::cerr << ' ' << name;
    std::cerr << '\n';
    return 2;
  }
  // The lookup and the whole image are finished before the output is opened, so an unknown set
  // name leaves an existing file untouched.
  const Bytes tap = found->second().serialise();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(tap.data()), static_cast<std::streamsize>(tap.size()));
  // Flushing first brings out errors still hidden in the stream's buffer, and a failed open is
  // caught here as well.
  if (!out.flush()) {
    std::cerr << path << ": cannot write\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_test_tap <set> <out.tap>\n"
                 "       make_test_tap list-records <file.tap>\n";
    return 2;
  }
  const std::string command = argv[1];
  // Tested before the set names, so no fixture set can be called list-records.
  if (command == "list-records") return list_records(argv[2]);
  return write_set(command, argv[2]);
}
