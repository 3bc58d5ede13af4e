// The native opens below a directory handle, NT statuses as DOS codes,
// names as wide characters, and the clock, on Windows.
#include "platform/windows/files.h"

#include "platform/windows/win32.h"

#include <cstring>

namespace {

// The date fills the high 16 bits (years since 1980 from bit 25, month from 21, day from 16) and
// the time the low 16, with seconds halved. This one is 1 January 1980, 00:00:00, or 0x00210000.
constexpr uint32_t EarliestPacked = (0u << 25) | (1u << 21) | (1u << 16);
// 31 December 2107, 23:59:58: seven bits of year end at 127, and 29 stands for 58 seconds.
constexpr uint32_t LatestPacked = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

}  // namespace

NTSTATUS OpenBelow(HANDLE parent, const wchar_t* name, std::size_t length, ACCESS_MASK access, ULONG share,
                   ULONG disposition, ULONG options, bool caseless, HANDLE& handle, ULONG_PTR* information) {
  handle = nullptr;
  UNICODE_STRING text;
  // Counted in bytes, without a terminator: 5 characters give 10. The field has 16 bits, so
  // `length` must stay below 32768.
  text.Length = static_cast<USHORT>(length * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  text.Buffer = const_cast<wchar_t*>(name);
  OBJECT_ATTRIBUTES attributes;
  // With `parent` as root directory the name is looked up in that open directory itself, whatever
  // its path is by now.
  InitializeObjectAttributes(&attributes, &text, caseless ? OBJ_CASE_INSENSITIVE : 0, parent, nullptr);
  IO_STATUS_BLOCK io{};
  // SYNCHRONIZE is added because the native call refuses synchronous I/O without it.
  NTSTATUS status = ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                   share, disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                   nullptr, 0);
  // Negative statuses are the warnings and errors. A null handle then leaves HostHandle nothing to
  // close.
  if (status < 0) handle = nullptr;
  if (information != nullptr) *information = io.Information;
  return status;
}

DWORD Win32ErrorOf(NTSTATUS status) { return ::RtlNtStatusToDosError(status); }

uint16_t DosErrorForStatus(NTSTATUS status, HostOperation operation) {
  return DosErrorFor(static_cast<int>(Win32ErrorOf(status)), operation);
}

bool IsNameSurrogate(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  // The attribute has to be tested first: IsSurrogateTag takes tag 0 for a link, so a plain file
  // with no tag would count as one.
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsSurrogateTag(tag.ReparseTag);
}

namespace {

// These buffers are static and shared by all calls, so PathInVolume and OpenedAs must not run on
// two threads at once.
alignas(8) unsigned char NameScratch[sizeof(FILE_NAME_INFO) + (WidePathCapacity + 1) * sizeof(wchar_t)];
wchar_t ParentPath[WidePathCapacity + 1];
wchar_t OpenedPath[WidePathCapacity + 1];

}  // namespace

std::size_t PathInVolume(HANDLE handle, wchar_t* path, std::size_t capacity) {
  if (!::GetFileInformationByHandleEx(handle, FileNameInfo, NameScratch, sizeof NameScratch)) return 0;
  const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(NameScratch);
  // The host counts bytes and adds no terminator: "\SRC\Old" comes as 16 and makes 8 characters.
  std::size_t length = name->FileNameLength / sizeof(wchar_t);
  // A path of exactly `capacity` characters is refused too, as the terminator needs a place.
  if (length == 0 || length >= capacity) return 0;
  std::memcpy(path, name->FileName, length * sizeof(wchar_t));
  path[length] = L'\0';
  return length;
}

namespace {

// Gives 0 on failure. Two failures therefore compare equal in OpenedAs, which then refuses the
// entry.
uint64_t FileIndexOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION facts;
  if (!::GetFileInformationByHandle(handle, &facts)) return 0;
  return (static_cast<uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
}

}  // namespace

namespace {

// True when `opened`, just opened as `name` below `parent`, has the path
// of that entry by the host's own account: the directory's path compared
// without case, the entry's own name without case or exactly.
bool OpenedAs(HANDLE parent, HANDLE opened, const wchar_t* name, std::size_t length, bool exactName) {
  std::size_t parentLength = PathInVolume(parent, ParentPath, WidePathCapacity + 1);
  std::size_t openedLength = PathInVolume(opened, OpenedPath, WidePathCapacity + 1);
  if (parentLength == 0 || openedLength == 0) return false;
  // A volume's root is already "\"; a second backslash would make every comparison below it fail.
  if (ParentPath[parentLength - 1] != L'\\') {
    if (parentLength + 1 >= WidePathCapacity) return false;
    ParentPath[parentLength++] = L'\\';
  }
  if (parentLength + length > WidePathCapacity) return false;
  std::memcpy(ParentPath + parentLength, name, length * sizeof(wchar_t));
  // Equal total lengths are required first, which also keeps both comparisons inside the part of
  // OpenedPath just filled.
  auto same = [&](std::size_t nameLength) {
    if (openedLength != parentLength + nameLength) return false;
    if (::CompareStringOrdinal(ParentPath, static_cast<int>(parentLength), OpenedPath,
                               static_cast<int>(parentLength), TRUE) != CSTR_EQUAL)
      return false;
    return ::CompareStringOrdinal(ParentPath + parentLength, static_cast<int>(nameLength), OpenedPath + parentLength,
                                  static_cast<int>(nameLength), exactName ? FALSE : TRUE) == CSTR_EQUAL;
  };
  if (same(length)) return true;
  // Wine names a file whose name ends in dots or blanks without them. That
  // is this entry unless another one bears the shorter name and is the
  // same file (a link to it).
  std::size_t shorter = length;
  while (shorter > 0 && (name[shorter - 1] == L'.' || name[shorter - 1] == L' ')) --shorter;
  // For "Old." below "\SRC", `same(4)` wants 9 characters but the host reports "\SRC\Old" with 8;
  // `same(3)` then matches. A name of dots and blanks alone has no shorter form.
  if (shorter == length || shorter == 0 || !same(shorter)) return false;
  HANDLE sibling;
  // Looked up with exact case, so that only an entry spelled just like the shortened name counts.
  // When it cannot be opened, the match stands.
  if (OpenBelow(parent, name, shorter, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                FILE_OPEN, 0, false, sibling) < 0)
    return true;
  // The same index means that the shorter name is the real entry and `name` only led to it.
  bool link = FileIndexOf(sibling) == FileIndexOf(opened);
  ::CloseHandle(sibling);
  return !link;
}

}  // namespace

bool OpenedAsNamed(HANDLE parent, HANDLE opened, const wchar_t* name, std::size_t length) {
  return OpenedAs(parent, opened, name, length, false);
}

bool OpenedAsFound(HANDLE parent, HANDLE opened, const wchar_t* name, std::size_t length) {
  return OpenedAs(parent, opened, name, length, true);
}

int WideName(std::string_view name, wchar_t (&wide)[NameCapacity + 1]) {
  // The limit is in UTF-8 bytes. UTF-16 never needs more units than UTF-8 has bytes, so a name
  // that passes fits `wide`.
  if (name.empty() || name.size() > NameCapacity) return -1;
  return WideFromUtf8(name, wide, NameCapacity + 1);
}

uint16_t ResolveWideName(std::string_view path, ResolvedPath& resolved, wchar_t (&name)[NameCapacity + 1],
                         int& length, uint16_t noName) {
  uint16_t status = ResolveParent(path, resolved);
  if (status != 0) return status;
  length = resolved.NameLength > 0 ? WideName(std::string_view(resolved.Name, resolved.NameLength), name) : -1;
  // Released here because the caller releases only after a 0.
  if (length <= 0) {
    ReleaseResolved(resolved);
    return noName;
  }
  return 0;
}

uint32_t PackFileTime(uint64_t ticks) {
  // If the conversion below fails, the size of `ticks` picks the clamp: values with the top bit
  // set, which the host refuses, become the latest time.
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME universal;
  SYSTEMTIME local;
  // The local time of that moment, with the daylight-saving rule of its
  // date (as localtime gives it), not of today.
  if (!::FileTimeToSystemTime(&utc, &universal) || !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return ticks < (uint64_t{1} << 62) ? EarliestPacked : LatestPacked;
  // The local year decides: 00:30 UTC on 1 January 1980 is still 1979 west of Greenwich and is
  // clamped.
  if (local.wYear < 1980) return EarliestPacked;
  if (local.wYear > 2107) return LatestPacked;
  // A leap second, 60, is held at 59.
  DateTime stamp{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                 static_cast<uint16_t>(local.wSecond > 59 ? 59 : local.wSecond)};
  return PackTime(stamp);
}

// The clock is read anew on each call, so a date and a time fetched separately can fall on either
// side of midnight.
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  year = now.wYear;
  month = now.wMonth;
  day = now.wDay;
  dayOfWeek = now.wDayOfWeek;  // 0 = Sunday, as DOS counts
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  hour = now.wHour;
  minute = now.wMinute;
  second = now.wSecond > 59 ? 59 : now.wSecond;
  // Cut off, not rounded: 987 milliseconds give 98, and 999 give 99, never 100.
  hundredths = static_cast<uint16_t>(now.wMilliseconds / 10);
}
