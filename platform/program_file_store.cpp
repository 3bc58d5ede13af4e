// The program file's store, the same sequence on every host over the host's
// steps (process_host.h): the search of its bytes, their read and the
// patched copy put in its place. Also the test of its proper name.
#include "platform/process.h"

#include <cstring>

#include "platform/process_host.h"

// The host compares the names as it compares names (on Windows without
// regard to case).
bool HasProperProgramName(std::string_view programPath) {
  std::string_view name = programPath.substr(ProgramNameStart(programPath));
  return SameHostSpelling(name, ProperProgramName());
}

std::size_t FindInPiece(uint8_t* buffer, std::size_t filled, const uint8_t* pattern, std::size_t length,
                        uint64_t& start, uint64_t* offsets, std::size_t capacity, std::size_t& count) {
  for (std::size_t at = 0; at + length <= filled;) {
    const void* hit = std::memchr(buffer + at, pattern[0], filled - length + 1 - at);
    if (hit == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - buffer);
    if (std::memcmp(buffer + at, pattern, length) == 0) {
      if (count < capacity) offsets[count] = start + at;
      ++count;
    }
    ++at;
  }
  std::size_t kept = length - 1 < filled ? length - 1 : filled;
  std::memmove(buffer, buffer + filled - kept, kept);
  start += filled - kept;
  return kept;
}

namespace {

// The pieces of the store's compare and copy.
alignas(8) uint8_t StoreBuffer[1 << 16];

// How long a store waits for another store that holds the program file.
constexpr int LockWaitRounds = 1000;  // of 10 ms
constexpr int LockAttempts = 20;

// Opens the program file and takes the stores' lock on it, held until the
// store ends. The lock belongs to the file, so a store that waited for it
// makes sure afterwards that the name still names the file it locked: when
// another store put its copy in that name meanwhile, the new file is opened
// and locked in turn. `size` is the locked file's.
uint16_t LockProgramFile(uint64_t& size) {
  // Between the two moves of another store the name briefly names no file:
  // once a file was found there, a name found empty is that store's doing,
  // and this store is refused; a name that never names a file is reported.
  bool found = false;
  uint16_t missing = 0;
  for (int attempt = 0; attempt < LockAttempts; ++attempt) {
    uint16_t status = OpenStoredFile(size);
    if (status == 2 || status == 3) {
      if (found) return ProgramFileRefused;
      missing = status;
      continue;
    }
    if (status != 0) return status;
    found = true;
    StoreLock lock = StoreLock::Busy;
    for (int round = 0; lock == StoreLock::Busy && round < LockWaitRounds; ++round) lock = LockStoredFile();
    if (lock == StoreLock::Busy) {
      // Held by another for longer than any store takes.
      CloseStoredFile();
      return ProgramFileRefused;
    }
    status = StoredFileStillNamed();
    if (status == 0) return 0;
    CloseStoredFile();
    if (status == 2 || status == 3) return ProgramFileRefused;
    if (status != ProgramFileRefused) return status;
  }
  return found ? ProgramFileRefused : missing;
}

// 0 when the `length` bytes at `offset` of the locked file are `expected`,
// ProgramFileRefused when they differ, or a DOS status.
uint16_t CompareStoredBytes(uint64_t offset, const uint8_t* expected, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    std::size_t want = length - done < sizeof StoreBuffer ? length - done : sizeof StoreBuffer;
    std::size_t got = 0;
    if (uint16_t status = ReadStoredFile(StoreBuffer, want, offset + done, got); status != 0) return status;
    if (got == 0) return 100;
    if (std::memcmp(StoreBuffer, expected + done, got) != 0) return ProgramFileRefused;
    done += got;
  }
  return 0;
}

// Writes the locked file's `size` bytes into the copy, the `length` bytes at
// `offset` replaced by `bytes`.
uint16_t CopyPatchedFile(uint64_t size, uint64_t offset, const uint8_t* bytes, std::size_t length) {
  uint64_t position = 0;
  while (position < size) {
    std::size_t want = sizeof StoreBuffer;
    if (size - position < want) want = static_cast<std::size_t>(size - position);
    std::size_t piece = 0;
    if (uint16_t status = ReadStoredFile(StoreBuffer, want, position, piece); status != 0) return status;
    // The file became shorter while it was copied.
    if (piece == 0) return 162;
    // The patched bytes that fall into this piece.
    uint64_t from = offset > position ? offset : position;
    uint64_t to = offset + length < position + piece ? offset + length : position + piece;
    if (from < to)
      std::memcpy(StoreBuffer + (from - position), bytes + (from - offset), static_cast<std::size_t>(to - from));
    if (uint16_t status = WriteStoreCopy(StoreBuffer, piece); status != 0) return status;
    position += piece;
  }
  return 0;
}

}  // namespace

uint16_t FindInProgramFile(std::string_view programPath, const uint8_t* pattern, std::size_t length,
                           uint64_t* offsets, std::size_t capacity, std::size_t& count) {
  count = 0;
  if (length == 0) return 0;
  // The pattern must leave room in the buffer for the next piece of the file.
  if (length > sizeof StoreBuffer / 2) return 8;
  uint16_t status = OpenProgramForReading(programPath);
  if (status != 0) return status;
  // The buffer holds the last length - 1 bytes of the previous piece in
  // front of the next one, so that a place across two reads is found.
  std::size_t kept = 0;
  uint64_t keptStart = 0;  // file offset of StoreBuffer[0]
  for (;;) {
    std::size_t got = 0;
    status = ReadStoredFile(StoreBuffer + kept, sizeof StoreBuffer - kept, keptStart + kept, got);
    if (status != 0 || got == 0) break;
    kept = FindInPiece(StoreBuffer, kept + got, pattern, length, keptStart, offsets, capacity, count);
  }
  CloseStoredFile();
  return status;
}

uint16_t ReadProgramFileAt(std::string_view programPath, uint64_t offset, uint8_t* buffer, std::size_t length) {
  uint16_t status = OpenProgramForReading(programPath);
  if (status != 0) return status;
  std::size_t done = 0;
  while (status == 0 && done < length) {
    std::size_t got = 0;
    status = ReadStoredFile(buffer + done, length - done, offset + done, got);
    if (status == 0 && got == 0) status = 100;
    done += got;
  }
  CloseStoredFile();
  return status;
}

uint16_t PatchProgramFile(std::string_view programPath, uint64_t offset, const uint8_t* expected,
                          const uint8_t* bytes, std::size_t length) {
  uint16_t status = OpenStorePlace(programPath);
  uint64_t size = 0;
  if (status == 0) status = LockProgramFile(size);
  // The bytes to be replaced must all be in the file.
  if (status == 0 && (offset > size || length > size - offset)) status = 100;
  // The bytes as this run found them, in the file that is copied; another
  // store cannot change them while the lock is held.
  if (status == 0) status = CompareStoredBytes(offset, expected, length);
  if (status == 0) status = CreateStoreCopy();
  if (status == 0) status = CopyPatchedFile(size, offset, bytes, length);
  if (status == 0) status = FinishStoreCopy();
  // Still the file that was copied? One put there by a program that takes
  // no lock stays, and the store is refused.
  if (status == 0) status = StoredFileStillNamed();
  if (status == 0) status = RenameStoreCopy();
  return EndStore(status);
}
