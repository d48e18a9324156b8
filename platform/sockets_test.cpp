/*
 * Pins the numbers that errno values turn into and what a host name lookup leaves in its output.
 * The first test walks a table through SocketErrorFromErrno; the second gives ResolveHostName an
 * empty name, then a dotted address.
 */
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Several errno values may share a code: EMFILE and ENFILE both give 10024, ECONNRESET and EPIPE
// both 10054. ENOENT and EDEADLK are expected as 10022, the same as EINVAL.
TEST(SocketErrors, ErrnoBecomesTheEngineCode) {
  struct Case {
    int error;
    int32_t code;
  } cases[] = {{0, 0},
               {EINTR, 10004},
               {EBADF, 10009},
               {EACCES, 10013},
               {EFAULT, 10014},
               {EINVAL, 10022},
               {EMFILE, 10024},
               {ENFILE, 10024},
               {EAGAIN, 10035},
               {EINPROGRESS, 10036},
               {EALREADY, 10037},
               {ENOTSOCK, 10038},
               {EDESTADDRREQ, 10039},
               {EMSGSIZE, 10040},
               {EPROTOTYPE, 10041},
               {ENOPROTOOPT, 10042},
               {EPROTONOSUPPORT, 10043},
               {EOPNOTSUPP, 10045},
               {EAFNOSUPPORT, 10047},
               {EADDRINUSE, 10048},
               {EADDRNOTAVAIL, 10049},
               {ENETDOWN, 10050},
               {ENETUNREACH, 10051},
               {ENETRESET, 10052},
               {ECONNABORTED, 10053},
               {ECONNRESET, 10054},
               {EPIPE, 10054},
               {ENOBUFS, 10055},
               {ENOMEM, 10055},
               {EISCONN, 10056},
               {ENOTCONN, 10057},
               {ESHUTDOWN, 10058},
               {ETIMEDOUT, 10060},
               {ECONNREFUSED, 10061},
               {EHOSTDOWN, 10064},
               {EHOSTUNREACH, 10065},
               {ENOENT, 10022},
               {EDEADLK, 10022}};
  for (const Case& c : cases) EXPECT_EQ(platform::SocketErrorFromErrno(c.error), c.code) << c.error;
}

TEST(SocketErrors, LookupFailures) {
  // Starts at 1 so that the zero expected after the failed lookup shows that ResolveHostName wrote
  // it.
  uint32_t address = 1;
  EXPECT_EQ(platform::ResolveHostName("", address), platform::kSocketHostNotFound);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(platform::ResolveHostName("127.0.0.1", address), 0);
  // Network order: the first byte in memory is the first of the dotted text.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
  // Bytes are compared rather than the integer, whose value for the same address depends on the
  // machine's byte order.
  EXPECT_EQ(b[0], 127);
  EXPECT_EQ(b[3], 1);
}

}  // namespace
