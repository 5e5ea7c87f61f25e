// asset-packer --dist DIR --out FILE.cpp [--depfile FILE.d]
#include <cstdio>
#include <string>
#include <string_view>

#include "asset-packer/packer.hpp"

int main(int argc, char** argv) {
  std::string dist, out, depfile;
  // Options are read as flag-value pairs. A trailing flag with no value is not read here, but it
  // makes argc even, which the check below rejects.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--dist") {
      dist = argv[i + 1];
    } else if (flag == "--out") {
      out = argv[i + 1];
    } else if (flag == "--depfile") {
      depfile = argv[i + 1];
    } else {
      std::fprintf(stderr, "asset-packer: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  // --dist and --out are required, while --depfile may be left out.
  if (dist.empty() || out.empty() || argc % 2 == 0) {
    std::fprintf(stderr, "usage: asset-packer --dist DIR --out FILE.cpp [--depfile FILE.d]\n");
    return 2;
  }
  // Exit code 2 marks a usage error, while 1 marks a failure to pack the page or to write the
  // table.
  auto page = packer::pack_dist(dist);
  if (!page) {
    std::fprintf(stderr, "asset-packer: %s\n", page.error().c_str());
    return 1;
  }
  if (auto written = packer::write_table(*page, out, depfile); !written) {
    std::fprintf(stderr, "asset-packer: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
