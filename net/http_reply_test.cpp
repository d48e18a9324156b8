/*
 * Replies are cut into pieces of several sizes and fed to a reader, and the outcome must come out
 * the same for each cut. One helper calls ScanHeader alone and takes whatever follows the header
 * as body, so lengths, codings and caps play no part there; the other goes through Feed and, when
 * the input runs out, CompleteAtClose, where they decide. Both build a new reader per run, because
 * its counters and flags only accumulate. The text buffer is tested by itself at the end.
 */
#include "net/http_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Scanned {
  bool ended = false, tooLong = false, success = false;
  std::string body;
};

// Feeds the reply in pieces of `step` bytes, as reads would hand it over.
Scanned Scan(const std::string& reply, size_t step) {
  HttpReplyReader r;
  Scanned out;
  for (size_t at = 0; at < reply.size(); at += step) {
    // The last piece is shorter when step does not divide the size, hence the min below.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(reply.data()) + at;
    int32_t n = int32_t(std::min(step, reply.size() - at));
    if (!r.headerEnded) {
      int32_t header = r.ScanHeader(p, n);
      if (r.headerTooLong) break;
      // The whole piece was header, so none of it may reach the body.
      if (!r.headerEnded) continue;
      // The piece that ends the header may carry body too: only the bytes ScanHeader counted are
      // skipped.
      p += header;
      n -= header;
    }
    out.body.append(reinterpret_cast<const char*>(p), size_t(n));
  }
  out.ended = r.headerEnded;
  out.tooLong = r.headerTooLong;
  // Needs only the stored first line, so "HTTP/1.0 200 OK" with no line feed is a success though
  // the header never ended.
  out.success = r.StatusIsSuccess();
  return out;
}

// The status rows sit on the edges of the parser: "HTTP/1.0 200" is exactly the 12 characters it
// needs at least, "2000" fails on a fourth character that is not a blank, "20 Short" on a third
// that is not a digit. The row with a zero byte gives its length, 19 header bytes plus 3, since a
// plain literal would end at the zero.
TEST(HttpReply, HeaderEndAndBodyWhateverThePieces) {
  struct Case {
    std::string reply;
    bool ended, success;
    std::string body;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nA: b\r\n\r\nhello", true, true, "hello"},
      {"HTTP/1.1 204 No Content\n\nbody\n\nmore", true, true, "body\n\nmore"},
      {"HTTP/1.0 200 OK\r\n\r\n", true, true, ""},
      {"HTTP/1.0 200\r\n\r\nx", true, true, "x"},
      {"HTTP/1.0 299 Fine\r\n\r\nx", true, true, "x"},
      {"HTTP/1.0 404 Not Found\r\n\r\nmissing", true, false, "missing"},
      {"HTTP/1.0 199 Early\r\n\r\nx", true, false, "x"},
      {"HTTP/1.0 300 Moved\r\n\r\nx", true, false, "x"},
      {"HTTP/1.0 2000 Odd\r\n\r\nx", true, false, "x"},
      {"HTTP/1.0 20 Short\r\n\r\nx", true, false, "x"},
      {"HTTP/x.0 200 OK\r\n\r\nx", true, false, "x"},
      {"HTTP/1 200 OK\r\n\r\nx", true, false, "x"},
      {"http/1.0 200 OK\r\n\r\nx", true, false, "x"},
      {" HTTP/1.0 200 OK\r\n\r\nx", true, false, "x"},
      {"\r\n\r\nafter", true, false, "after"},
      {"HTTP/1.0 200 OK\r\nno blank line", false, true, ""},
      {"HTTP/1.0 200 OK", false, true, ""},
      {"garbage without lines", false, false, ""},
      // Carriage returns between the line feeds neither count nor reset.
      {"HTTP/1.0 200 OK\n\r\r\nz", true, true, "z"},
      {"HTTP/1.0 200 OK\nA\r\nB\n\nz", true, true, "z"},
      {std::string("HTTP/1.0 200 OK\r\n\r\na\0b", 22), true, true, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    // Step 1 splits between all bytes, line ends included; 1023 is longer than any reply here, so
    // header and body come in one call.
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(1023)}) {
      Scanned s = Scan(c.reply, step);
      EXPECT_EQ(s.ended, c.ended) << c.reply << " step " << step;
      EXPECT_EQ(s.success, c.success) << c.reply;
      EXPECT_EQ(s.body, c.body) << c.reply << " step " << step;
      EXPECT_FALSE(s.tooLong);
    }
  }
}

// Feeds the reply through Feed in pieces of `step` bytes; the outcome as the download sees it.
struct Fed {
  std::string body;
  // Stays empty while Feed answers More, which is how the close is told from an earlier end.
  std::string end;  // "complete", "refused", or at the close "whole" / "not whole"
  HttpRefusal refusal = HttpRefusal::None;
};
Fed FeedAll(const std::string& reply, size_t step, int64_t cap) {
  HttpReplyReader r;
  // Set before the first Feed: an announced length is compared with the cap as soon as the header
  // ends.
  r.maxBodyBytes = cap;
  Fed out;
  for (size_t at = 0; at < reply.size(); at += step) {
    HttpBodyPiece piece;
    HttpProgress p = r.Feed(reinterpret_cast<const uint8_t*>(reply.data()) + at,
                            int32_t(std::min(step, reply.size() - at)), piece);
    // Feed empties the piece before anything else, so header-only and refused pieces add nothing.
    out.body.append(reinterpret_cast<const char*>(piece.bytes), size_t(piece.length));
    if (p == HttpProgress::Complete) out.end = "complete";
    if (p == HttpProgress::Refused) out.end = "refused";
    if (p != HttpProgress::More) break;
  }
  // All input was consumed without a verdict, which stands for the server closing the connection.
  if (out.end.empty()) out.end = r.CompleteAtClose() ? "whole" : "not whole";
  out.refusal = r.refusal;
  return out;
}

// Nothing is refused for its status, coding or length before the blank line, so the replies cut
// off in the header end as "not whole". In the last row 20 bytes arrive under a cap of 10, yet it
// completes: Feed trims to the announced 10 first and checks the cap after.
TEST(HttpReply, LengthStatusAndCapDecideWhenTheBodyIsWhole) {
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  struct Case {
    std::string reply;
    int64_t cap;
    std::string body, end;
    HttpRefusal refusal;
  } cases[] = {
      {ok + "\r\nabc", 100, "abc", "whole", HttpRefusal::None},
      {ok + "Content-Length: 3\r\n\r\nabcdef", 100, "abc", "complete", HttpRefusal::None},
      {ok + "Content-Length: 0\r\n\r\nabc", 100, "", "complete", HttpRefusal::None},
      {ok + "Content-Length: 5\r\n\r\nabc", 100, "abc", "not whole", HttpRefusal::None},
      {ok + "Content-Length: 5\r\n", 100, "", "not whole", HttpRefusal::None},
      {ok + "CONTENT-length:  7\t\r\n\r\n1234567", 100, "1234567", "complete", HttpRefusal::None},
      {ok + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 100, "abc", "complete", HttpRefusal::None},
      {ok + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabc", 100, "", "refused", HttpRefusal::BadLength},
      {ok + "Content-Length: 3 4\r\n\r\nabc", 100, "", "refused", HttpRefusal::BadLength},
      {ok + "Content-Length: +3\r\n\r\nabc", 100, "", "refused", HttpRefusal::BadLength},
      {ok + "Content-Length:\r\n\r\nabc", 100, "", "refused", HttpRefusal::BadLength},
      {ok + "Content-Length: 9999999999999999999\r\n\r\n", 100, "", "refused", HttpRefusal::BadLength},
      {ok + "Content-Length: " + std::string(60, '0') + "3\r\n\r\nabc", 100, "", "refused", HttpRefusal::BadLength},
      // A name that only starts like it is another header.
      {ok + "Content-Lengthy: 3\r\n\r\nabcdef", 100, "abcdef", "whole", HttpRefusal::None},
      {ok + "X-Content-Length: 3\r\n\r\nabcdef", 100, "abcdef", "whole", HttpRefusal::None},
      // The status line is no header line.
      {"Content-Length: 3\r\n\r\nabc", 100, "", "refused", HttpRefusal::Status},
      {"HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nabc", 100, "", "refused", HttpRefusal::Status},
      {"HTTP/1.0 404 Not Found\r\nno end", 100, "", "not whole", HttpRefusal::None},
      // A transfer coding would leave its framing in the stored body.
      {ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 100, "", "refused",
       HttpRefusal::TransferCoding},
      {ok + "transfer-ENCODING:identity\r\nContent-Length: 3\r\n\r\nabc", 100, "", "refused",
       HttpRefusal::TransferCoding},
      {ok + "Transfer-Encoding: gzip, chunked\r\n", 100, "", "not whole", HttpRefusal::None},
      {ok + "X-Transfer-Encoding: chunked\r\n\r\nabc", 100, "abc", "whole", HttpRefusal::None},
      {ok + "\r\n" + std::string(10, 'b'), 10, std::string(10, 'b'), "whole", HttpRefusal::None},
      {ok + "\r\n" + std::string(11, 'b'), 10, "", "refused", HttpRefusal::BodyTooLarge},
      {ok + "Content-Length: 11\r\n\r\n", 10, "", "refused", HttpRefusal::BodyTooLarge},
      {ok + "Content-Length: 10\r\n\r\n" + std::string(20, 'b'), 10, std::string(10, 'b'), "complete",
       HttpRefusal::None},
  };
  for (const Case& c : cases) {
    // What a refused reply delivered depends on the step: of 11 body bytes under a cap of 10, step
    // 1 hands out ten before the refusal, step 65536 none.
    for (size_t step : {size_t(1), size_t(2), size_t(5), size_t(1 << 16)}) {
      Fed f = FeedAll(c.reply, step, c.cap);
      // A refused reply's body is never used; only the whole ones are compared.
      if (c.end != "refused") {
        EXPECT_EQ(f.body, c.body) << c.reply << " step " << step;
      }
      EXPECT_EQ(f.end, c.end) << c.reply << " step " << step;
      EXPECT_EQ(f.refusal, c.refusal) << c.reply << " step " << step;
    }
  }
}

TEST(HttpReply, HeaderEndSplitAfterCarriageReturn) {
  HttpReplyReader r;
  // The first piece stops with one line feed counted; the carriage return must not reset that
  // count, or the next line feed would not end the header.
  std::string first = "HTTP/1.0 200 OK\r\nA: b\r\n\r", second = "\nbody";
  EXPECT_EQ(r.ScanHeader(reinterpret_cast<const uint8_t*>(first.data()), int32_t(first.size())), int32_t(first.size()));
  EXPECT_FALSE(r.headerEnded);
  // Only the line feed is header, the four bytes of "body" are left to the caller.
  EXPECT_EQ(r.ScanHeader(reinterpret_cast<const uint8_t*>(second.data()), int32_t(second.size())), 1);
  EXPECT_TRUE(r.headerEnded);
}

TEST(HttpReply, HeaderIsBoundedAt64KiB) {
  // A header of exactly the limit (its last line feed included) is read; one byte more is refused.
  std::string start = "HTTP/1.0 200 OK\r\n";
  // The start is 17 bytes, so 65517 fillers and two line feeds make 65536.
  std::string fits = start + std::string(kHttpMaxHeaderBytes - start.size() - 2, 'h') + "\n\nbody";
  Scanned s = Scan(fits, 1000);
  EXPECT_TRUE(s.ended);
  EXPECT_FALSE(s.tooLong);
  EXPECT_EQ(s.body, "body");
  // One filler more makes the closing line feed byte 65537, and the scan stops before it.
  std::string over = start + std::string(kHttpMaxHeaderBytes - start.size() - 1, 'h') + "\n\nbody";
  s = Scan(over, 1000);
  EXPECT_FALSE(s.ended);
  EXPECT_TRUE(s.tooLong);
  EXPECT_EQ(s.body, "");
}

TEST(HttpReply, BodyTextKeepsRoomForItsTerminator) {
  // Larger than the 5 bytes handed over and filled with 'x', so a write past them shows.
  char buf[8];
  memset(buf, 'x', sizeof buf);
  HttpBodyText t;
  t.Start(buf, 5);
  EXPECT_EQ(buf[0], 0);
  EXPECT_FALSE(t.Full());
  t.Append(reinterpret_cast<const uint8_t*>("ab"), 2);
  // Three bytes are left, one kept for the terminator: only "cd" fits.
  t.Append(reinterpret_cast<const uint8_t*>("cdef"), 4);
  EXPECT_TRUE(t.Full());
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], 'x');  // nothing written past the size given
  t.Append(reinterpret_cast<const uint8_t*>("gh"), 2);
  EXPECT_STREQ(buf, "abcd");

  // A zero byte ends the text; the bytes it cuts off become zeros, later pieces follow them.
  memset(buf, 'x', sizeof buf);
  // Starting again resets position and room, so the full buffer takes text once more.
  t.Start(buf, 8);
  t.Append(reinterpret_cast<const uint8_t*>("a\0bc"), 4);
  t.Append(reinterpret_cast<const uint8_t*>("de"), 2);
  EXPECT_STREQ(buf, "a");
  // EXPECT_STREQ stops at the first zero, so the bytes behind it are compared by count: the
  // four-byte piece advanced the position by 4, and "de" lands there.
  EXPECT_EQ(std::string(buf, 7), std::string("a\0\0\0de\0", 7));

  HttpBodyText none;
  none.Start(nullptr, 0);
  none.Append(reinterpret_cast<const uint8_t*>("a"), 1);
  // There is no room either, but Full needs a buffer, so a missing one never reads as full.
  EXPECT_FALSE(none.Full());
}

}  // namespace
