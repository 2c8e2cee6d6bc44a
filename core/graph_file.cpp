#include "core/graph_file.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/mapped_file.hpp"
#include "core/record_file.hpp"

namespace orvelle {
namespace {

static_assert(std::endian::native == std::endian::little, "graph files are little-endian");

constexpr char kMagic[8] = {'O', 'R', 'V', 'G', 'R', 'A', 'P', 'H'};

enum Section : size_t {
  kOffsets,
  kTargets,
  kDegrees,
  kModuleSizes,
  kLineFirst,
  kLineSecond,
  kAbout,
  kNames,
  kSectionCount
};

struct SectionPlace {
  uint64_t offset = 0;
  uint64_t bytes = 0;
  bool operator==(const SectionPlace&) const = default;
};

struct Header {
  char magic[8] = {};
  uint32_t version = 0;
  uint32_t header_bytes = 0;
  uint64_t file_bytes = 0;
  uint64_t nodes = 0;
  uint64_t links = 0;
  uint64_t entries = 0;
  uint64_t lines = 0;
  uint64_t modules = 0;
  uint8_t source_digest[32] = {};
  SectionPlace sections[kSectionCount] = {};
  uint64_t check = 0;
  uint8_t padding[24] = {};
};
static_assert(sizeof(Header) == kGraphHeaderBytes);

uint64_t fnv1a(std::span<const std::byte> bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const std::byte b : bytes) {
    hash = (hash ^ static_cast<uint64_t>(b)) * 1099511628211ull;
  }
  return hash;
}

uint64_t header_check(const Header& header) {
  const auto* bytes = reinterpret_cast<const std::byte*>(&header);
  return fnv1a({bytes, offsetof(Header, check)});
}

uint64_t aligned(uint64_t offset) {
  return (offset + kGraphSectionAlignment - 1) / kGraphSectionAlignment * kGraphSectionAlignment;
}

// The header of a network of these counts and text sizes, its sections laid out one after
// the other from the end of the header.
Header laid_out(uint64_t nodes, uint64_t entries, uint64_t modules, uint64_t lines,
                uint64_t about_bytes, uint64_t names_bytes) {
  Header header;
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.version = kGraphFileVersion;
  header.header_bytes = kGraphHeaderBytes;
  header.nodes = nodes;
  header.entries = entries;
  header.modules = modules;
  header.lines = lines;
  const uint64_t sizes[kSectionCount] = {(nodes + 2) * sizeof(uint64_t),
                                         entries * sizeof(int32_t),
                                         nodes * sizeof(int32_t),
                                         modules * sizeof(int32_t),
                                         lines * sizeof(int32_t),
                                         lines * sizeof(int32_t),
                                         about_bytes,
                                         names_bytes};
  uint64_t end = kGraphHeaderBytes;
  for (size_t s = 0; s < kSectionCount; ++s) {
    header.sections[s] = {aligned(end), sizes[s]};
    end = header.sections[s].offset + sizes[s];
  }
  header.file_bytes = end;
  return header;
}

template <class T>
std::string_view bytes_of(std::span<const T> values) {
  return {reinterpret_cast<const char*>(values.data()), values.size_bytes()};
}

void write_section(OutputFile& file, const SectionPlace& place, std::string_view bytes,
                   uint64_t& written) {
  static constexpr char kZeros[kGraphSectionAlignment] = {};
  file.write_text({kZeros, static_cast<size_t>(place.offset - written)});
  file.write_text(bytes);
  written = place.offset + place.bytes;
}

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw GraphFileError(path + " " + why);
}

// The header of a mapped file, refused unless it is whole, of a version this build reads and
// consistent with the file's size.
Header checked_header(const std::string& path, std::span<const std::byte> bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    refuse(path, "is not a graph file: it does not begin with ORVGRAPH");
  }
  Header header;
  std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
  if (bytes.size() >= offsetof(Header, header_bytes) && header.version > kGraphFileVersion) {
    refuse(path, "is of graph-file format version " + std::to_string(header.version) +
                     ", newer than version " + std::to_string(kGraphFileVersion) +
                     " that this orvkit reads: open it with a newer orvkit, or compile its "
                     "network again");
  }
  if (bytes.size() < sizeof header) {
    refuse(path, "is truncated: it holds " + std::to_string(bytes.size()) +
                     " bytes, fewer than its header's " + std::to_string(sizeof header));
  }
  if (header.version == 0 || header.header_bytes != kGraphHeaderBytes ||
      header.check != header_check(header)) {
    refuse(path, "is damaged: its header does not match its checksum");
  }
  if (bytes.size() < header.file_bytes) {
    refuse(path, "is truncated: it holds " + std::to_string(bytes.size()) + " of the " +
                     std::to_string(header.file_bytes) + " bytes its header gives");
  }
  Header expected = laid_out(header.nodes, header.entries, header.modules, header.lines,
                             header.sections[kAbout].bytes, header.sections[kNames].bytes);
  const bool placed = std::equal(std::begin(header.sections), std::end(header.sections),
                                 std::begin(expected.sections));
  if (!placed || expected.file_bytes != header.file_bytes || bytes.size() != header.file_bytes) {
    refuse(path, "is damaged: its sections are not where its header puts them");
  }
  if (header.nodes == 0 || header.nodes > static_cast<uint64_t>(INT32_MAX)) {
    refuse(path, "is damaged: it gives " + std::to_string(header.nodes) + " nodes");
  }
  return header;
}

template <class T>
std::span<const T> section(std::span<const std::byte> bytes, const Header& header, Section s) {
  const SectionPlace& place = header.sections[s];
  return {reinterpret_cast<const T*>(bytes.data() + place.offset), place.bytes / sizeof(T)};
}

bool within_nodes(std::span<const int32_t> nodes, uint64_t n) {
  return std::all_of(nodes.begin(), nodes.end(),
                     [n](int32_t node) { return node >= 1 && static_cast<uint64_t>(node) <= n; });
}

// Why the arrays of a mapped network are not what a graph file holds, or empty when they are.
std::string array_fault(const ModularNetwork& network) {
  const SparseGraph& graph = network.graph();
  const std::span<const size_t> offsets = graph.offsets();
  for (size_t node = 1; node <= graph.order(); ++node) {
    if (offsets[node + 1] < offsets[node]) return "its offsets do not ascend";
    const std::span<const int32_t> row = graph.neighbours(node);
    if (!within_nodes(row, graph.order()) ||
        std::adjacent_find(row.begin(), row.end(), std::greater_equal<>()) != row.end()) {
      return "the neighbours of node " + std::to_string(node) + " are not distinct nodes in order";
    }
    if (network.degrees()[node - 1] != static_cast<int32_t>(row.size())) {
      return "the degree of node " + std::to_string(node) + " is not its neighbours' number";
    }
  }
  int64_t covered = 0;
  for (const int32_t size : network.module_sizes()) {
    if (size < 0) return "a module size is negative";
    covered += size;
  }
  if (covered > static_cast<int64_t>(graph.order())) return "its module sizes exceed its nodes";
  if (!within_nodes(network.line_first(), graph.order()) ||
      !within_nodes(network.line_second(), graph.order())) {
    return "a link line names a node outside 1..n";
  }
  return {};
}

}  // namespace

void write_graph_file(const std::string& path, const ModularNetwork& network,
                      const GraphFileText& text) {
  const SparseGraph& graph = network.graph();
  Header header = laid_out(network.n(), graph.entries(), network.module_sizes().size(),
                           network.line_first().size(), text.about.size(), text.names.size());
  header.links = network.links();
  std::copy(text.source_digest.begin(), text.source_digest.end(), header.source_digest);
  header.check = header_check(header);

  OutputFile file(path, OpenMode::replace);
  file.write_text({reinterpret_cast<const char*>(&header), sizeof header});
  uint64_t written = sizeof header;
  const std::string_view sections[kSectionCount] = {bytes_of(graph.offsets()),
                                                    bytes_of(graph.targets()),
                                                    bytes_of(network.degrees()),
                                                    bytes_of(network.module_sizes()),
                                                    bytes_of(network.line_first()),
                                                    bytes_of(network.line_second()),
                                                    text.about,
                                                    text.names};
  for (size_t s = 0; s < kSectionCount; ++s) {
    write_section(file, header.sections[s], sections[s], written);
  }
  file.close();
}

OpenedGraph open_graph_file(const std::string& path, bool verify) {
  auto mapping = std::make_shared<const MappedFile>(path);
  const std::span<const std::byte> bytes = mapping->bytes();
  const Header header = checked_header(path, bytes);
  const auto offsets = section<size_t>(bytes, header, kOffsets);
  if (offsets[1] != 0 || offsets[header.nodes + 1] != header.entries) {
    refuse(path, "is damaged: its offsets do not span its neighbour entries");
  }
  GraphFileText text;
  std::copy(std::begin(header.source_digest), std::end(header.source_digest),
            text.source_digest.begin());
  const auto about = section<char>(bytes, header, kAbout);
  const auto names = section<char>(bytes, header, kNames);
  text.about = {about.data(), about.size()};
  text.names = {names.data(), names.size()};
  ModularNetwork network = ModularNetwork::from_views({
      .graph = SparseGraph::view(offsets, section<int32_t>(bytes, header, kTargets), mapping),
      .degrees = section<int32_t>(bytes, header, kDegrees),
      .module_sizes = section<int32_t>(bytes, header, kModuleSizes),
      .line_first = section<int32_t>(bytes, header, kLineFirst),
      .line_second = section<int32_t>(bytes, header, kLineSecond),
      .links = header.links,
      .storage = mapping,
  });
  if (verify) {
    if (const std::string fault = array_fault(network); !fault.empty()) {
      refuse(path, "is damaged: " + fault);
    }
  }
  return {std::move(network), text};
}

}  // namespace orvelle
