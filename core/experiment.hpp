// Experiments on a modular network loaded once: the sampling of a run, repeated for every m
// and repetition on a pool of threads, with no file and no screen output. Each (m, repetition)
// draws from a stream of its own, derived from the experiment's seed, so the results are the
// same for any number of threads; only the streams differ from a run's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "core/parallel.hpp"
#include "core/sparse_graph.hpp"

namespace orvelle {

// A setting or a network that an experiment cannot use; the message says which and why.
class ExperimentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The compact graph of a network, its module sizes, degrees and the link lines it was built
// from. Read-only once built, so any number of experiments may read it at once; its arrays are
// its own or a mapped graph file's, shared by its copies.
class ModularNetwork {
 public:
  // The arrays of a network held elsewhere (a mapped graph file), kept alive by `storage`.
  struct Views {
    SparseGraph graph;
    std::span<const int32_t> degrees;
    std::span<const int32_t> module_sizes;
    std::span<const int32_t> line_first;
    std::span<const int32_t> line_second;
    size_t links = 0;
    std::shared_ptr<const void> storage;
  };

  // Links (first[l], second[l]) between nodes 1..n (a repeated link counts once, a self-link
  // adds 1 to its node's degree), modules of the given sizes covering the first nodes.
  // ExperimentError names the first link with a node number outside 1..n, a negative module
  // size, module sizes adding up to more than n, or an n beyond the machine's memory.
  // Cost O(n + links).
  static ModularNetwork from_links(size_t n, std::span<const int32_t> first,
                                   std::span<const int32_t> second,
                                   std::vector<int32_t> module_sizes);

  // A link file and a module-size file read as a run reads them: n is the largest node number
  // of the links read; a line that stops the reading early is reported through `warn`. The
  // run's fatal causes (a file that cannot be read, a node number below 1, no link, module
  // sizes beyond n) throw FatalError with the run's message. Cost O(bytes + n + links).
  static ModularNetwork from_files(const std::string& link_file, const std::string& module_file,
                                   const PrintRecord& warn);

  // A network over arrays that are consistent already (a graph file's). Cost O(1).
  static ModularNetwork from_views(Views views);

  size_t n() const { return graph_.order(); }
  const SparseGraph& graph() const { return graph_; }
  std::span<const int32_t> degrees() const { return degrees_; }
  std::span<const int32_t> module_sizes() const { return module_sizes_; }
  // The link lines it was built from, in their order: line l joins line_first()[l] and
  // line_second()[l].
  std::span<const int32_t> line_first() const { return line_first_; }
  std::span<const int32_t> line_second() const { return line_second_; }
  // Distinct links, a self-link counting once.
  size_t links() const { return links_; }

 private:
  struct Owned;
  ModularNetwork(SparseGraph graph, std::vector<int32_t> module_sizes, std::vector<int32_t> first,
                 std::vector<int32_t> second);
  explicit ModularNetwork(Views views);

  SparseGraph graph_;
  std::shared_ptr<const void> storage_;  // what the spans below point into
  std::span<const int32_t> degrees_;
  std::span<const int32_t> module_sizes_;
  std::span<const int32_t> line_first_;
  std::span<const int32_t> line_second_;
  size_t links_ = 0;
};

struct ExperimentSettings {
  int32_t criterion = 0;        // as a run's crit(1): 0 or less uniform, ... 5 module
  std::vector<int32_t> m;       // the numbers of key-node draws, in this order, each >= 1
  int32_t repetitions = 1;      // per m, >= 0
  float anfn = 0.5f;            // above 1 a count of link draws, else a fraction
  std::vector<int32_t> hidden;  // hidden module numbers; those outside 1..imods mark nothing
  bool weighted = false;        // links drawn in proportion to random weights
  uint64_t seed = 0;
  bool keep_samples = false;  // keep the first sample of every m
  bool degree_pairs = false;  // keep the degree pairs of every member of every sample
};

// The four measures of repetition `repetition` (from 1) of m.
struct RepetitionRecord {
  int32_t m = 0;
  int32_t repetition = 0;
  int32_t size = 0;
  int32_t largest = 0;
  int32_t components = 0;
  int32_t hidden = 0;
};

// The first sample of one m: its members in sample order (key nodes first), and the links of its
// sub-network between distinct members in the order of their sample indices, as node numbers
// of the network (first < second).
struct KeptSample {
  int32_t m = 0;
  std::vector<int32_t> nodes;
  int32_t key_count = 0;
  std::vector<int32_t> link_first;
  std::vector<int32_t> link_second;
};

// One row per member of every sample, as the degree-correlation files hold them, with its m and
// repetition; `key` tells the key nodes from the added ones.
struct DegreePairs {
  std::vector<int32_t> m, repetition, index, node, degree, sampled_degree;
  std::vector<char> key;
};

struct ExperimentResult {
  std::vector<RepetitionRecord> records;  // m by m in the given order, repetitions ascending
  std::vector<KeptSample> samples;        // with keep_samples: one per m, in the given order
  DegreePairs pairs;                      // with degree_pairs: in record order
  std::string failure;  // of run_experiments: why the experiment could not run, or empty
};

// Runs the experiment on `threads` threads (0: every core); the calling thread waits and asks
// `interrupted` every few milliseconds (TasksInterrupted when it answers true). The key-node
// distribution is drawn once from the seed's stream 0, link weights (when weighted) from
// stream 1, and repetition r of m from the stream (2, m, r). ExperimentError when the settings
// give no key-node distribution (every module hidden, no links outside the hidden modules
// under the degree criterion, module sizes that leave nodes out under another criterion) or
// hold an m below 1. Cost O(n + links) plus the draws of the repetitions.
ExperimentResult run_experiment(const ModularNetwork& network, const ExperimentSettings& settings,
                                size_t threads, const InterruptPoll& interrupted);

// Runs every experiment; each runs whole on one thread, `threads` of them at once (0: every
// core). The results are those of run_experiment one by one, in the given order; an experiment
// that run_experiment would refuse with ExperimentError has its message as its failure, and the
// others run.
std::vector<ExperimentResult> run_experiments(const ModularNetwork& network,
                                              std::span<const ExperimentSettings> settings,
                                              size_t threads, const InterruptPoll& interrupted);

}  // namespace orvelle
