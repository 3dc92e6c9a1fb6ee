// An accepted TCP socket with blocking reads and writes that end at a deadline, in the shape of
// Asio's SyncReadStream and SyncWriteStream, so that Beast's synchronous http::read and
// http::write work on it. It needs no descriptor beyond the socket's own: the wait before each
// read or write is a poll() on the socket for the time left.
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
    return OrThrow([&](boost::system::error_code& error) { return read_some(buffers, error); });
  }
  template <typename ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& error) {
    Vectors vectors;
    return Write(vectors, Gather(buffers, vectors), error);
  }
  template <typename ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers) {
    return OrThrow([&](boost::system::error_code& error) { return write_some(buffers, error); });
  }

 private:
  // One read or write moves at most this many pieces of a buffer sequence; the caller asks
  // again for the rest, as with any partial read or write.
  using Vectors = std::array<iovec, 16>;

  template <typename BufferSequence>
  static std::size_t Gather(const BufferSequence& buffers, Vectors& vectors) {
    std::size_t count = 0;
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != end && count < vectors.size();
         ++it) {
      const auto piece = boost::asio::buffer(*it);
      if (piece.size() == 0) continue;
      vectors[count++] =
          iovec{const_cast<void*>(static_cast<const void*>(piece.data())), piece.size()};
    }
    return count;
  }

  // The throwing form of an operation that reports its failure in an error code.
  template <typename Operation>
  static std::size_t OrThrow(Operation&& operation) {
    boost::system::error_code error;
    const std::size_t count = operation(error);
    if (error) throw boost::system::system_error(error);
    return count;
  }

  std::size_t Read(Vectors& vectors, std::size_t count, boost::system::error_code& error);
  std::size_t Write(const Vectors& vectors, std::size_t count, boost::system::error_code& error);
  // Waits until the socket is ready for events or the deadline has passed; false with error set
  // when it will not be.
  bool WaitUntilReady(short events, boost::system::error_code& error) const;

  std::mutex mutex_;  // guards changes of socket_, and Close()'s use of it
  int socket_ = -1;   // changed under mutex_; the connection thread reads it without
  std::atomic<bool> closing_{false};
  std::chrono::steady_clock::time_point deadline_;  // connection thread only
};

}  // namespace platform
