// An accepted TCP socket with blocking reads and writes that end at a deadline. Reading has the
// shape of Asio's SyncReadStream, so that Beast's synchronous http::read works on it; writing
// takes a whole answer, or its part before the last byte, so that the connection can tell when
// its client can have seen the end. It needs no descriptor beyond the socket's own: the wait
// before each read or write is a poll() on the socket for the time left.
//
// Threads: the owner attaches a socket while no thread uses the stream and hands it to one
// connection thread, which alone reads, writes and ends it; Close() may come from any other
// thread. The descriptor changes only under mutex_, so Close() never touches a descriptor that
// has been closed (and perhaps reused).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <sys/uio.h>

namespace platform {

class HttpSocketStream {
 public:
  HttpSocketStream() = default;
  ~HttpSocketStream();
  HttpSocketStream(const HttpSocketStream&) = delete;
  HttpSocketStream& operator=(const HttpSocketStream&) = delete;

  // Takes over an accepted socket; the stream must hold none.
  void Attach(int socket);
  // Gives the socket back unclosed (a connection that could not be started).
  int Detach();
  // Ends the connection: both directions shut down, the descriptor closed and freed at once.
  void ShutdownAndClose();
  // Sends end of file to the client; reading goes on.
  void ShutdownSend();
  // From any thread: a read or write in progress, and every later one until the next Attach,
  // fails with operation_aborted. Does not close the descriptor.
  void Close();

  // Reads and writes from now on fail with beast's timeout error once this time has passed.
  void ExpiresAfter(std::chrono::milliseconds timeout);

  template <typename MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& error) {
    Vectors vectors;
    return Read(vectors, Gather(buffers, vectors), error);
  }
  template <typename MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    boost::system::error_code error;
    const std::size_t count = read_some(buffers, error);
    if (error) throw boost::system::system_error(error);
    return count;
  }

  // Writes all of `bytes`, waiting for room until the deadline. With more_follows the kernel
  // keeps the last part that does not fill a segment back until the next write (MSG_MORE), so
  // the client sees nothing of it yet.
  void WriteAll(std::string_view bytes, bool more_follows, boost::system::error_code& error);
  // Waits until a write of at least one byte would succeed at once; false with error set when
  // the deadline passes or the stream is closed first.
  bool WaitWritable(boost::system::error_code& error) const;

 private:
  // One read fills at most this many pieces of a buffer sequence; the caller asks again for the
  // rest, as with any partial read.
  using Vectors = std::array<iovec, 16>;

  template <typename BufferSequence>
  static std::size_t Gather(const BufferSequence& buffers, Vectors& vectors) {
    std::size_t count = 0;
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != end && count < vectors.size();
         ++it) {
      const auto piece = boost::asio::buffer(*it);
      if (piece.size() == 0) continue;
      vectors[count++] = iovec{piece.data(), piece.size()};
    }
    return count;
  }

  std::size_t Read(Vectors& vectors, std::size_t count, boost::system::error_code& error);
  // Waits until the socket is ready for events or the deadline has passed; false with error set
  // when it will not be.
  bool WaitUntilReady(short events, boost::system::error_code& error) const;

  std::mutex mutex_;  // guards changes of socket_, and Close()'s use of it
  int socket_ = -1;   // changed under mutex_; the connection thread reads it without
  std::atomic<bool> closing_{false};
  std::chrono::steady_clock::time_point deadline_;  // connection thread only
};

}  // namespace platform
