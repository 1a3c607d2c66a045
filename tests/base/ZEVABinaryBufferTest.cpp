// Binary buffers: reads across block boundaries, end of data, independent positions, step back,
// writes and their failures.
#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVAException.h"
#include "ZEVAFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using zevatest::TempDir;

// Reading and writing have block sizes of their own, so a test of boundaries must use the one for
// its direction.
constexpr size_t kBlock = ZEVABuffer::kBlockSize;
constexpr size_t kWriteBlock = ZEVABuffer::kWriteBlockSize;

// The seed is fixed and the standard defines the output of mt19937, so the bytes are the same on
// each run and a reported offset can be looked at again. A shorter pattern is the start of a
// longer one.
std::vector<uint8_t> PatternBytes(size_t size) {
  std::mt19937 random(20240611);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Works out the expected value byte by byte, independently of the buffer and of the machine's own
// byte order: the bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234. The size may be at most 4, and
// offset + size must lie within the bytes.
uint32_t LittleEndianAt(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

ZEVAFileHandle OpenFile(const std::string& path) { return ZEVAFileHandle(new ZEVAFile(path.c_str())); }

class BinaryBufferRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two full blocks and part of a third, so there are two boundaries to cross. The tests count
    // on the size: it must be a multiple of 4 for the test of unaligned words, and long enough for
    // the 300000 single reads made from a copied buffer.
    bytes_ = PatternBytes(2 * kBlock + 4100);
    path_ = dir_.Write("pattern.bin", bytes_);
    file_ = OpenFile(path_);
  }

  // A new reading buffer at position 0 on the shared file. The order is set to little endian
  // because a fresh buffer is big endian, while LittleEndianAt supplies the expected values.
  ZEVADefaultBinaryBuffer MakeBuffer() {
    ZEVADefaultBinaryBuffer buffer(file_, false);
    buffer.SetEndianness(ZEVAEndianLittle);
    return buffer;
  }

  // Declared first and therefore destroyed last, so the folder outlives the handle of the file
  // inside it.
  TempDir dir_;
  std::vector<uint8_t> bytes_;
  std::string path_;
  ZEVAFileHandle file_;
};

TEST_F(BinaryBufferRead, ValuesThatStraddleABlockBoundaryReadWhole) {
  enum class Kind { Short, ULngInt, Int, Float };
  struct Case {
    Kind kind;
    size_t offset;
    size_t size;
  };
  // The offsets split the value in different ways: kBlock - 3 puts three bytes before the boundary
  // and one after, and kBlock - 1 does the reverse. The value at kBlock starts exactly on the
  // boundary, and the last one lies across the second boundary.
  const Case cases[] = {
      {Kind::Short, kBlock - 1, 2},   {Kind::ULngInt, kBlock - 1, 4}, {Kind::ULngInt, kBlock - 2, 4},
      {Kind::ULngInt, kBlock - 3, 4}, {Kind::Int, kBlock - 2, 4},     {Kind::Float, kBlock - 3, 4},
      {Kind::ULngInt, kBlock, 4},     {Kind::ULngInt, 2 * kBlock - 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + " kind " + std::to_string(static_cast<int>(c.kind)));
    ZEVADefaultBinaryBuffer buffer = MakeBuffer();
    // Read up to the value in pieces, so that the window has moved before the value is met.
    std::vector<uint8_t> prefix(c.offset);
    buffer.ReadBytes(prefix.data(), prefix.size());
    ASSERT_EQ(0, std::memcmp(prefix.data(), bytes_.data(), prefix.size()));
    const uint32_t expected = LittleEndianAt(bytes_, c.offset, c.size);
    switch (c.kind) {
      case Kind::Short: EXPECT_EQ(expected, buffer.ReadShort()); break;
      case Kind::ULngInt: EXPECT_EQ(expected, buffer.ReadULngInt()); break;
      case Kind::Int: EXPECT_EQ(static_cast<int32_t>(expected), buffer.ReadInt()); break;
      // Compared as bits, since arbitrary bytes can form a NaN, which is not equal even to itself.
      case Kind::Float: EXPECT_EQ(expected, std::bit_cast<uint32_t>(buffer.ReadFloat())); break;
    }
    EXPECT_EQ(c.offset + c.size, buffer.GetPosition());
    // Reading one byte more shows that the data, and not just the reported position, goes on right
    // behind the value.
    EXPECT_EQ(bytes_[c.offset + c.size], static_cast<uint8_t>(buffer.ReadChar()));
  }
}

TEST_F(BinaryBufferRead, UnalignedWordsThroughTheWholeFileThenEndOfData) {
  ZEVADefaultBinaryBuffer buffer = MakeBuffer();
  // One byte read first puts the words that follow at odd offsets, from 1 on, so a word lies
  // across a boundary at each even multiple of four bytes instead of ending on it.
  ASSERT_EQ(bytes_[0], static_cast<uint8_t>(buffer.ReadChar()));
  size_t offset = 1;
  for (; offset + 4 <= bytes_.size(); offset += 4) {
    const uint32_t value = buffer.ReadULngInt();
    // FAIL leaves the test at the first wrong word, so one slip does not report every word after
    // it.
    if (value != LittleEndianAt(bytes_, offset, 4)) FAIL() << "word at offset " << offset;
  }
  // After the first byte and the whole words, a size that is a multiple of 4 leaves three bytes
  // over. The check guards the fixture's size, without which the throw below would prove nothing
  // about a partial word.
  ASSERT_EQ(3u, bytes_.size() - offset) << "the file is sized to end inside a word";
  EXPECT_EQ(3u, buffer.GetRemaining());
  // A word that is only partly there throws; the three bytes present are not returned as a shorter
  // value.
  EXPECT_THROW(buffer.ReadULngInt(), ZEVAException);
}

TEST_F(BinaryBufferRead, OneLargeReadSpanningSeveralBlocks) {
  ZEVADefaultBinaryBuffer buffer = MakeBuffer();
  // Starting at 7 keeps the large read from lining up with the blocks; it then crosses both
  // boundaries in a single call.
  buffer.Skip(7);
  std::vector<uint8_t> data(bytes_.size() - 7);
  buffer.ReadBytes(data.data(), data.size());
  EXPECT_EQ(0, std::memcmp(data.data(), bytes_.data() + 7, data.size()));
  EXPECT_EQ(bytes_.size(), buffer.GetPosition());
  // At the end of the data a peek answers -1, while a read throws, so only the peek can be used to
  // test for the end.
  EXPECT_EQ(-1, buffer.PeekChar());
  EXPECT_THROW(buffer.ReadChar(), ZEVAException);
}

TEST_F(BinaryBufferRead, TwoBuffersOnOneFileKeepTheirOwnPositions) {
  ZEVADefaultBinaryBuffer first = MakeBuffer();
  ZEVADefaultBinaryBuffer second = MakeBuffer();
  ASSERT_TRUE(second.SetPosition(kBlock + 10).IsSuccess());
  // The expected positions, kept by hand apart from the buffers: a for the first, b for the
  // second.
  size_t a = 0, b = kBlock + 10;
  // The reads alternate, so a buffer that leaned on a position shared through the file would soon
  // return the other's bytes. After 1000 rounds a is 4000 and b is kBlock + 2010.
  for (int round = 0; round < 1000; ++round) {
    ASSERT_EQ(LittleEndianAt(bytes_, a, 4), first.ReadULngInt());
    a += 4;
    ASSERT_EQ(LittleEndianAt(bytes_, b, 2), second.ReadShort());
    b += 2;
  }
  // A buffer made from another starts at its position and then moves on its own.
  ZEVADefaultBinaryBuffer copy(first);
  EXPECT_EQ(first.GetPosition(), copy.GetPosition());
  EXPECT_EQ(ZEVAEndianLittle, copy.GetEndianness());
  // Moves the copy far ahead, so that the checks after it would notice if the original had been
  // carried along.
  for (int i = 0; i < 300000; ++i) copy.ReadChar();
  EXPECT_EQ(a, first.GetPosition());
  EXPECT_EQ(LittleEndianAt(bytes_, a, 4), first.ReadULngInt());
  EXPECT_EQ(LittleEndianAt(bytes_, a + 300000, 4), copy.ReadULngInt());
  EXPECT_EQ(b, second.GetPosition());
}

TEST_F(BinaryBufferRead, BackUpOneCharStepsBackAcrossWindows) {
  // The positions lie on, just before and just after a block boundary, where a step back may need
  // bytes from before the current window.
  const size_t positions[] = {1, 100, kBlock - 1, kBlock, kBlock + 1, kBlock + 63, 2 * kBlock + 5};
  const size_t steps[] = {1, 2, 64, 65, 200};
  for (size_t position : positions) {
    for (size_t back : steps) {
      // The offsets are unsigned, so going back further than the position would wrap in the
      // expected values below.
      if (back > position) continue;
      SCOPED_TRACE("position " + std::to_string(position) + " back " + std::to_string(back));
      ZEVADefaultBinaryBuffer buffer = MakeBuffer();
      // Stops one short and then reads that byte, so the window has been loaded when the steps
      // back begin. Skipping straight to the position would not ensure that.
      buffer.Skip(position - 1);
      ASSERT_EQ(bytes_[position - 1], static_cast<uint8_t>(buffer.ReadChar()));
      for (size_t i = 0; i < back; ++i) buffer.BackUpOneChar();
      EXPECT_EQ(position - back, buffer.GetPosition());
      EXPECT_EQ(bytes_[position - back], static_cast<uint8_t>(buffer.ReadChar()));
      // The second read shows that the buffer moves forward normally again. From kBlock + 1 with
      // two steps back, the two reads return the bytes at kBlock - 1 and kBlock, on either side of
      // the boundary.
      EXPECT_EQ(bytes_[position - back + 1], static_cast<uint8_t>(buffer.ReadChar()));
    }
  }
}

TEST_F(BinaryBufferRead, BackUpOneCharAtTheStartDoesNothing) {
  ZEVADefaultBinaryBuffer buffer = MakeBuffer();
  // There is nothing before position 0, so the step is ignored and the unsigned position does not
  // wrap.
  buffer.BackUpOneChar();
  EXPECT_EQ(0u, buffer.GetPosition());
  EXPECT_EQ(bytes_[0], static_cast<uint8_t>(buffer.ReadChar()));
}

TEST_F(BinaryBufferRead, SetPositionMovesBothWaysAndPastTheEnd) {
  ZEVADefaultBinaryBuffer buffer = MakeBuffer();
  EXPECT_EQ(bytes_.size(), buffer.GetFileSize());
  // The order makes the moves go both ways. Each read advances four bytes, so the jumps run from
  // kBlock + 504 back to 80, from 84 on to 2 * kBlock, back again to 81, and from 85 to 0.
  const size_t targets[] = {kBlock + 500, 80, 2 * kBlock, 81, 0};
  for (size_t target : targets) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(buffer.SetPosition(target).IsSuccess());
    EXPECT_EQ(target, buffer.GetPosition());
    EXPECT_EQ(bytes_.size() - target, buffer.GetRemaining());
    EXPECT_EQ(LittleEndianAt(bytes_, target, 4), buffer.ReadULngInt());
  }
  // Moving beyond the end is allowed and reports success. The remaining size stops at 0 instead of
  // wrapping, and only the read that follows throws.
  ASSERT_TRUE(buffer.SetPosition(bytes_.size() + 10).IsSuccess());
  EXPECT_EQ(0u, buffer.GetRemaining());
  EXPECT_THROW(buffer.ReadChar(), ZEVAException);
}

TEST(BinaryBufferEndOfData, EveryReadThatCannotBeMetThrows) {
  TempDir dir;
  const std::string path = dir.Write("seven.bin", std::string("\x01\x02\x03\x04\x05\x06\x07", 7));
  // The reads are lambdas without captures, which convert to plain function pointers, so one table
  // can hold calls with different results and arguments.
  struct Case {
    const char* what;
    size_t position;
    void (*read)(ZEVADefaultBinaryBuffer&);
  };
  // Each position leaves fewer of the seven bytes than the call needs: ReadInt at 4 finds three of
  // four, ReadShort at 6 one of two, and ReadBytes from 0 seven of eight. Skip from 2 has five
  // bytes ahead and is asked for six, so it throws itself and does not leave that to a later read.
  const Case cases[] = {
      {"ReadChar", 7, [](ZEVADefaultBinaryBuffer& b) { b.ReadChar(); }},
      {"ReadSingleByteAsInt", 7, [](ZEVADefaultBinaryBuffer& b) { b.ReadSingleByteAsInt(); }},
      {"ReadShort", 6, [](ZEVADefaultBinaryBuffer& b) { b.ReadShort(); }},
      {"ReadInt", 4, [](ZEVADefaultBinaryBuffer& b) { b.ReadInt(); }},
      {"ReadULngInt", 5, [](ZEVADefaultBinaryBuffer& b) { b.ReadULngInt(); }},
      {"ReadFloat", 6, [](ZEVADefaultBinaryBuffer& b) { b.ReadFloat(); }},
      {"ReadBytes", 0,
       [](ZEVADefaultBinaryBuffer& b) {
         uint8_t data[8];
         b.ReadBytes(data, sizeof data);
       }},
      {"ReadAsciiStringWithoutLineFeed", 5,
       [](ZEVADefaultBinaryBuffer& b) {
         char text[4];
         b.ReadAsciiStringWithoutLineFeed(text, 3);
       }},
      {"Skip", 2, [](ZEVADefaultBinaryBuffer& b) { b.Skip(6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new buffer for each case, so that nothing depends on where a failed read leaves the
    // position.
    ZEVADefaultBinaryBuffer buffer(ZEVAFileHandle(new ZEVAFile(path.c_str())), false);
    buffer.SetPosition(c.position);
    EXPECT_THROW(c.read(buffer), ZEVAException);
  }
}

TEST(BinaryBufferEndOfData, EmptyAndMissingFilesThrowOnTheFirstRead) {
  TempDir dir;
  // Write creates the empty file, while File only names a path, so the second file does not exist.
  for (const std::string& path : {dir.Write("empty.bin", std::string()), dir.File("missing.bin")}) {
    SCOPED_TRACE(path);
    // Making the buffer must not throw even when the file is missing; both cases come to light at
    // the first read, with the same exception.
    ZEVADefaultBinaryBuffer buffer(ZEVAFileHandle(new ZEVAFile(path.c_str())), false);
    EXPECT_THROW(buffer.ReadChar(), ZEVAException);
  }
}

TEST(BinaryBufferByteOrder, NumbersFollowTheChosenEndianness) {
  TempDir dir;
  // In reading order: two bytes for the short, four for the word, four for the float, four for the
  // int and six characters.
  const std::string path =
      dir.Write("order.bin", std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x00, 0x80, 0x3F,
                                                  0xFF, 0xFF, 0xFF, 0xFE, 'C', 'O', 'L', 'O', 'R', '='});
  struct Case {
    ZEVAEndianMode mode;
    uint16_t shortValue;
    uint32_t wordValue;
    uint32_t floatBits;
    int32_t intValue;
  };
  // The same bytes under both orders. 00 00 80 3F is 1.0f in little endian, and FF FF FF FE is -2
  // in big endian. The float is compared as bits because the big endian reading is not a round
  // number.
  const Case cases[] = {
      {ZEVAEndianLittle, 0x0201, 0x06050403, 0x3F800000, static_cast<int32_t>(0xFEFFFFFF)},
      {ZEVAEndianBig, 0x0102, 0x03040506, 0x0000803F, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ZEVADefaultBinaryBuffer buffer(ZEVAFileHandle(new ZEVAFile(path.c_str())), false);
    buffer.SetEndianness(c.mode);
    EXPECT_EQ(c.shortValue, buffer.ReadShort());
    EXPECT_EQ(c.wordValue, buffer.ReadULngInt());
    EXPECT_EQ(c.floatBits, std::bit_cast<uint32_t>(buffer.ReadFloat()));
    EXPECT_EQ(c.intValue, buffer.ReadInt());
    // Seven bytes, six for the characters and one for the terminator that the string comparison
    // needs. The text reads the same in both orders, as it is made of single bytes.
    char text[7] = "xxxxxx";
    EXPECT_TRUE(buffer.ReadAsciiStringWithoutLineFeed(text, 6).IsSuccess());
    EXPECT_STREQ("COLOR=", text);
  }
  ZEVADefaultBinaryBuffer fresh(ZEVAFileHandle(new ZEVAFile(path.c_str())), false);
  EXPECT_EQ(ZEVAEndianBig, fresh.GetEndianness()) << "big endian until set";
  EXPECT_EQ(0x01, fresh.ReadSingleByteAsInt());
}

TEST(BinaryBufferWrite, ValuesLandInTheFileInTheChosenByteOrder) {
  TempDir dir;
  struct Case {
    ZEVAEndianMode mode;
    std::vector<uint8_t> expected;
  };
  // The float -2.5 has the bits 0xC0200000, so its bytes turn round with the order just as those
  // of the integers do. The 0x00 near the end is the first byte of the tail; the text is written
  // without a terminator.
  const Case cases[] = {
      {ZEVAEndianLittle, {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0x00, 0x00, 0x20, 0xC0, 0xFF, 'C', 'O', 'L', 'O', 'R',
                          '=', 0x00, 0x7F}},
      {ZEVAEndianBig, {0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 0xC0, 0x20, 0x00, 0x00, 0xFF, 'C', 'O', 'L', 'O', 'R',
                       '=', 0x00, 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Both cases use the same name, so the second must replace the first file's contents entirely.
    const std::string path = dir.File("values.bin");
    ZEVAFileHandle file(new ZEVAFile(path.c_str()));
    {
      ZEVADefaultBinaryBuffer buffer(file, true);
      buffer.SetEndianness(c.mode);
      EXPECT_TRUE(buffer.WriteShort(0x1234).IsSuccess());
      EXPECT_TRUE(buffer.WriteULngInt(0xA1B2C3D4).IsSuccess());
      EXPECT_TRUE(buffer.WriteFloat(-2.5f).IsSuccess());
      // Only the low eight bits are written: 0x1FF becomes the byte 0xFF.
      EXPECT_TRUE(buffer.WriteSingleByteAsInt(0x1FF).IsSuccess());
      EXPECT_TRUE(buffer.WriteAsciiString("COLOR=").IsSuccess());
      const uint8_t tail[] = {0x00, 0x7F};
      EXPECT_TRUE(buffer.WriteBytes(tail, sizeof tail).IsSuccess());
      EXPECT_EQ(c.expected.size(), buffer.GetPosition());
      EXPECT_TRUE(buffer.FlushBuffer().IsSuccess());
    }
    // The buffer's scope has ended before this. A buffer writes its pending bytes when it is
    // destroyed, so it has to go before its file is closed.
    EXPECT_TRUE(file->Close().IsSuccess());
    EXPECT_EQ(c.expected, zevatest::ReadFileBytes(path));
  }
}

TEST(BinaryBufferWrite, ManyBlocksOfSmallAndLargeWrites) {
  TempDir dir;
  const std::string path = dir.File("big.bin");
  // More than two write blocks in one span, with three bytes over so that it does not end on a
  // block boundary.
  const std::vector<uint8_t> large = PatternBytes(2 * kWriteBlock + 3);
  std::vector<uint8_t> expected;
  ZEVAFileHandle file(new ZEVAFile(path.c_str()));
  {
    ZEVADefaultBinaryBuffer buffer(file, true);
    buffer.SetEndianness(ZEVAEndianLittle);
    // Makes 1600000 bytes out of four-byte writes. The product wraps modulo 2^32, which is defined
    // for unsigned values, and the odd factor keeps the words distinct, so a lost, repeated or
    // misplaced block cannot go unnoticed.
    for (uint32_t i = 0; i < 400000; ++i) {
      ASSERT_TRUE(buffer.WriteULngInt(i * 2654435761u).IsSuccess());
      const uint32_t v = i * 2654435761u;
      // Builds the expected bytes by shifts, lowest first, so they do not depend on the machine's
      // own byte order.
      for (int k = 0; k < 4; ++k) expected.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    ASSERT_TRUE(buffer.WriteBytes(large.data(), large.size()).IsSuccess());
    expected.insert(expected.end(), large.begin(), large.end());
    // Spans either side of the size from which writes bypass the block, each behind pending bytes.
    for (const size_t size : {ZEVABuffer::kDirectWriteSize - 1, ZEVABuffer::kDirectWriteSize, kWriteBlock - 1}) {
      ASSERT_TRUE(buffer.WriteShort(static_cast<uint16_t>(size)).IsSuccess());
      expected.push_back(static_cast<uint8_t>(size));
      expected.push_back(static_cast<uint8_t>(size >> 8));
      // Starts one byte into the pattern, so these spans differ from the large write before them.
      ASSERT_TRUE(buffer.WriteBytes(large.data() + 1, size).IsSuccess());
      expected.insert(expected.end(), large.begin() + 1, large.begin() + 1 + static_cast<std::ptrdiff_t>(size));
    }
    // A small write after the large ones shows that the block is taken up again in the right
    // place.
    ASSERT_TRUE(buffer.WriteShort(0xBEEF).IsSuccess());
    expected.push_back(0xEF);
    expected.push_back(0xBE);
    EXPECT_EQ(expected.size(), buffer.GetPosition());
    ASSERT_TRUE(buffer.FlushBuffer().IsSuccess());
  }
  ASSERT_TRUE(file->Close().IsSuccess());
  EXPECT_TRUE(zevatest::ReadFileBytes(path) == expected);
}

// What a buffer of the framework's own (the text buffer) does: ask for room, then fill it in place.
class FillingBuffer : public ZEVABuffer {
 public:
  using ZEVABuffer::ZEVABuffer;
  // Reserve has to come first, as it may move the write pointers; the room is measured only after
  // it. Returns false when the room cannot be had, without writing anything.
  bool FillInPlace(size_t size, uint8_t value) {
    if (!Reserve(size)) return false;
    // A true result from Reserve is not taken on trust: the room must lie in one piece between
    // wcur_ and wend_, or the memset would run past it.
    if (static_cast<size_t>(wend_ - wcur_) < size) return false;
    std::memset(wcur_, value, size);
    // Moving wcur_ on is what makes the filled bytes part of the pending output; without it the
    // next fill would overwrite them.
    wcur_ += size;
    return true;
  }
};

TEST(BinaryBufferWrite, RoomAskedForInPlaceIsThereWhateverItsSize) {
  TempDir dir;
  const std::string path = dir.File("room.bin");
  std::vector<uint8_t> expected;
  ZEVAFileHandle file(new ZEVAFile(path.c_str()));
  {
    FillingBuffer buffer(file, true);
    uint8_t value = 1;
    // From a small part of a block to more than three blocks, and then 5 again, to see that a
    // small request still works after a very large one.
    for (const size_t size : {size_t{10}, size_t{100000}, kWriteBlock, 3 * kWriteBlock + 7, size_t{5}}) {
      ASSERT_TRUE(buffer.FillInPlace(size, value)) << size;
      // The increment comes after use, so the expected bytes carry the value just written. Each
      // size gets a byte of its own, 1 to 5, which shows where one fill ends and the next begins.
      expected.insert(expected.end(), size, value++);
    }
    ASSERT_TRUE(buffer.FlushBuffer().IsSuccess());
  }
  ASSERT_TRUE(file->Close().IsSuccess());
  EXPECT_TRUE(zevatest::ReadFileBytes(path) == expected);
}

TEST(BinaryBufferWrite, SetPositionRewritesEarlierBytes) {
  TempDir dir;
  const std::string path = dir.File("count.bin");
  ZEVAFileHandle file(new ZEVAFile(path.c_str()));
  {
    ZEVADefaultBinaryBuffer buffer(file, true);
    buffer.SetEndianness(ZEVAEndianLittle);
    const std::vector<uint8_t> zeros(100, 0);
    ASSERT_TRUE(buffer.WriteBytes(zeros.data(), zeros.size()).IsSuccess());
    // The zeros may still be pending at this point. They have to reach the file at their own place
    // before the position changes, or the later bytes would land in the wrong spot.
    ASSERT_TRUE(buffer.SetPosition(80).IsSuccess());
    ASSERT_TRUE(buffer.WriteULngInt(0x01020304).IsSuccess());
    EXPECT_EQ(84u, buffer.GetPosition());
    ASSERT_TRUE(buffer.FlushBuffer().IsSuccess());
  }
  ASSERT_TRUE(file->Close().IsSuccess());
  std::vector<uint8_t> expected(100, 0);
  // Only bytes 80 to 83 change, lowest byte first. The sixteen after them stay, so going back must
  // not cut the file off at 84.
  expected[80] = 0x04, expected[81] = 0x03, expected[82] = 0x02, expected[83] = 0x01;
  EXPECT_EQ(expected, zevatest::ReadFileBytes(path));
}

TEST(BinaryBufferWrite, DestroyingTheBufferWritesWhatIsPending) {
  TempDir dir;
  const std::string path = dir.File("pending.bin");
  ZEVAFileHandle file(new ZEVAFile(path.c_str()));
  {
    // FlushBuffer is not called in this scope, so the three bytes can reach the file only through
    // the buffer's destructor, which runs before the close.
    ZEVADefaultBinaryBuffer buffer(file, true);
    ASSERT_TRUE(buffer.WriteAsciiString("abc").IsSuccess());
  }
  ASSERT_TRUE(file->Close().IsSuccess());
  EXPECT_EQ("abc", zevatest::ReadFileText(path));
}

TEST(BinaryBufferWrite, AFailedWriteIsReportedAndSticky) {
  // On Linux, writes to /dev/full fail as if the disk had no space left, which gives a real write
  // error without filling a disk. Systems without the device skip the test.
  if (!ZEVAFilePath("/dev/full").DoesFileExist()) GTEST_SKIP() << "/dev/full is missing on this machine";
  struct Case {
    const char* what;
    size_t size;  // a large span goes to the file at once, a small one waits for the flush
  };
  const Case cases[] = {{"small write, failure at the flush", 10},
                        {"write of a large span", ZEVABuffer::kDirectWriteSize},
                        {"write of more than a block", kWriteBlock + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZEVAFileHandle file(new ZEVAFile("/dev/full"));
    ZEVADefaultBinaryBuffer buffer(file, true);
    const std::vector<uint8_t> data(c.size, 0x55);
    // The small write may still report success here, because its bytes are only waiting in the
    // block. That is why this result is checked below for the large spans alone.
    const ZEVAResult written = buffer.WriteBytes(data.data(), data.size());
    const ZEVAResult flushed = buffer.FlushBuffer();
    EXPECT_EQ(ZEVAResultCode::Failure, flushed.Code());
    if (c.size >= ZEVABuffer::kDirectWriteSize) {
      EXPECT_TRUE(written.IsFailure());
    }
    // Once a write has failed, the writes and flushes that follow report it too, so a caller may
    // write a long run of values and look at the result once at the end.
    EXPECT_TRUE(buffer.WriteULngInt(1).IsFailure()) << "later writes keep the failure";
    EXPECT_TRUE(buffer.WriteAsciiString("x").IsFailure());
    EXPECT_TRUE(buffer.FlushBuffer().IsFailure());
    EXPECT_TRUE(buffer.GetWriteError().IsFailure());
    // The failure is kept in the file as well as in the buffer, so Close reports it even to a
    // caller who never asked the buffer.
    EXPECT_TRUE(file->HasWriteFailed());
    EXPECT_TRUE(file->Close().IsFailure());
  }
}

TEST(BinaryBufferWrite, TheFlushOfEveryBufferOnAFailedFileFails) {
  if (!ZEVAFilePath("/dev/full").DoesFileExist()) GTEST_SKIP() << "/dev/full is missing on this machine";
  ZEVAFileHandle file(new ZEVAFile("/dev/full"));
  ZEVADefaultBinaryBuffer header(file, true);
  // Two buffers write to one file, and only the first has anything to write. This shows which
  // failures stay with a buffer and which are shared through the file.
  ZEVADefaultBinaryBuffer data(file, true);
  header.WriteAsciiString("header");
  EXPECT_TRUE(header.FlushBuffer().IsFailure());
  EXPECT_TRUE(data.GetWriteError().IsSuccess()) << "nothing of its own failed";
  // Nothing is pending here, yet the flush has to fail: success would tell the caller that the
  // file is good when part of it is missing.
  EXPECT_TRUE(data.FlushBuffer().IsFailure()) << "but the file it writes to did";
}

TEST(BinaryBufferWrite, AWriteIntoAMissingFolderFailsAtTheFlush) {
  TempDir dir;
  // The folders are not created and making the file object reports nothing, so the error first has
  // to show at the flush. Close then gives it again.
  ZEVAFileHandle file(new ZEVAFile(dir.File("no/such/folder/out.bin").c_str()));
  ZEVADefaultBinaryBuffer buffer(file, true);
  buffer.WriteAsciiString("data");
  EXPECT_TRUE(buffer.FlushBuffer().IsFailure());
  EXPECT_TRUE(file->Close().IsFailure());
}

TEST(BinaryBufferModes, AReadingBufferDoesNotWriteAndAWritingBufferDoesNotRead) {
  TempDir dir;
  const std::string path = dir.Write("both.bin", std::string("abcd"));
  ZEVAFileHandle file(new ZEVAFile(path.c_str()));
  {
    ZEVADefaultBinaryBuffer reading(file, false);
    EXPECT_FALSE(reading.IsWriting());
    // The two directions refuse in different ways: a write to a reading buffer returns a failure,
    // while a read from a writing buffer throws.
    EXPECT_TRUE(reading.WriteAsciiString("xy").IsFailure());
    // The refused write has not moved the position, so the first byte is still the next one read.
    EXPECT_EQ('a', reading.ReadChar());
  }
  {
    ZEVADefaultBinaryBuffer writing(file, true);
    EXPECT_TRUE(writing.IsWriting());
    EXPECT_THROW(writing.ReadChar(), ZEVAException);
  }
  // The file is given up here and not closed as a finished output, so the contents it had before
  // must still be there.
  file->Discard();
  EXPECT_EQ("abcd", zevatest::ReadFileText(path));
}

}  // namespace
