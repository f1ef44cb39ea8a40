// make_fat_seed IMAGE SEED: writes a disk image in the sparse form that the
// FAT volume fuzzer takes (tools/sparse_image.h).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "sparse_image.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_fat_seed IMAGE SEED\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::perror(argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << kotune::encode_sparse_image(image);
  out.close();
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
