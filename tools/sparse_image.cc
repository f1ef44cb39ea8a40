#include "sparse_image.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"

namespace kotune {

namespace {

void append_le32(std::string& s, std::uint32_t value) {
  s.resize(s.size() + 4);
  put_le32(s.data() + s.size() - 4, value);
}

void append_le16(std::string& s, std::uint16_t value) {
  s.resize(s.size() + 2);
  put_le16(s.data() + s.size() - 2, value);
}

}  // namespace

std::string encode_sparse_image(std::string_view image) {
  constexpr std::size_t kBlock = 512;
  constexpr std::size_t kMaxPiece = 65535 / kBlock * kBlock;
  std::string out;
  append_le32(out, static_cast<std::uint32_t>(image.size()));
  auto zero = [&](std::size_t at) {
    std::string_view block = image.substr(at, kBlock);
    return std::all_of(block.begin(), block.end(), [](char c) { return c == 0; });
  };
  for (std::size_t at = 0; at < image.size();) {
    if (zero(at)) {
      at += kBlock;
      continue;
    }
    std::size_t end = at;
    while (end < image.size() && end - at < kMaxPiece && !zero(end)) end += kBlock;
    end = std::min(end, image.size());
    append_le32(out, static_cast<std::uint32_t>(at));
    append_le16(out, static_cast<std::uint16_t>(end - at));
    out.append(image.substr(at, end - at));
    at = end;
  }
  return out;
}

SparseImage::SparseImage(std::string_view input) {
  if (input.size() < 4) return;
  size_ = std::min<std::uint64_t>(le32(input.data()), kMaxSparseImage);
  for (std::size_t at = 4; at + 6 <= input.size();) {
    std::uint64_t offset = le32(input.data() + at);
    std::size_t length = std::min<std::size_t>(le16(input.data() + at + 4), input.size() - at - 6);
    std::string_view bytes = input.substr(at + 6, length);
    at += 6 + length;
    for (std::size_t i = 0; i < bytes.size() && offset + i < size_;) {
      std::uint64_t place = offset + i;
      std::string& page = pages_[place / kPage];
      page.resize(kPage, '\0');
      std::size_t n = std::min<std::size_t>(bytes.size() - i, kPage - place % kPage);
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - place));
      std::memcpy(page.data() + place % kPage, bytes.data() + i, n);
      i += n;
    }
  }
}

Result<std::size_t> SparseImage::pread_once(int fd, void* data, std::size_t size, std::int64_t offset) {
  if (fd != kFd) return {0, EBADF};
  if (offset < 0) return {0, EINVAL};
  auto at = static_cast<std::uint64_t>(offset);
  if (at >= size_) return {0, 0};
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - at));
  auto* out = static_cast<char*>(data);
  for (std::size_t done = 0; done < n;) {
    std::uint64_t place = at + done;
    std::size_t piece = std::min<std::size_t>(n - done, kPage - place % kPage);
    auto page = pages_.find(place / kPage);
    if (page == pages_.end()) {
      std::memset(out + done, 0, piece);
    } else {
      std::memcpy(out + done, page->second.data() + place % kPage, piece);
    }
    done += piece;
  }
  return {n, 0};
}

Result<std::size_t> SparseImage::pwrite_once(int fd, const void* data, std::size_t size, std::int64_t offset) {
  if (fd != kFd) return {0, EBADF};
  if (offset < 0) return {0, EINVAL};
  auto at = static_cast<std::uint64_t>(offset);
  // The image keeps its size.
  if (at >= size_) return {0, EFBIG};
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - at));
  const auto* in = static_cast<const char*>(data);
  for (std::size_t done = 0; done < n;) {
    std::uint64_t place = at + done;
    std::size_t piece = std::min<std::size_t>(n - done, kPage - place % kPage);
    std::string& page = pages_[place / kPage];
    page.resize(kPage, '\0');
    std::memcpy(page.data() + place % kPage, in + done, piece);
    done += piece;
  }
  written_ += n;
  return {n, 0};
}

Result<FileStat> SparseImage::fstat_once(int fd) {
  if (fd != kFd) return {{}, EBADF};
  FileStat st;
  st.regular = true;
  st.size = size_;
  st.links = 1;
  return {st, 0};
}

}  // namespace kotune
