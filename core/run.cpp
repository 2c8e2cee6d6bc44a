#include "core/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/criteria.hpp"
#include "core/error.hpp"
#include "core/export.hpp"
#include "core/format.hpp"
#include "core/graph_search.hpp"
#include "core/network_input.hpp"
#include "core/output.hpp"
#include "core/random.hpp"
#include "core/record_file.hpp"
#include "core/report.hpp"
#include "core/sample.hpp"
#include "core/sparse_graph.hpp"
#include "core/state.hpp"
#include "core/truncate.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kSetUp = "run set-up";
constexpr std::string_view kRepetition = "sampling repetition";
constexpr std::string_view kEnd = "end of run";
constexpr const char* kRunLog = "./output_sampled/log_sampled.txt";
// What a node costs a run, links or not, rounded up: its index, probability, degree, hidden
// mark and graph offsets, and the offsets held twice over while the graph is built.
constexpr size_t kBytesPerNode = 32;

// A file name as a 60-character field holds it: cut to 60 characters, trailing blanks removed.
std::string field_name(const std::string& name) {
  return trim_trailing_blanks(std::string_view(name).substr(0, kNameLength));
}

struct RunFiles {
  std::string net;
  std::string prop;
  std::string stats;
  SubNetNames sub_net;
};

RunFiles build_file_names(const RunArguments& arguments) {
  const std::string net = trim_trailing_blanks(arguments.net_name);
  const std::string out = trim_trailing_blanks(arguments.out_name);
  const std::string stem = "./output_sampled/" + net + "_" + out;
  NetworkState& s = state();
  set_name(s.name_links, stem + "_links.txt");
  set_name(s.name_nodes, stem + "_nodes.txt");
  set_name(s.name_sampled, stem + "_sampled.txt");
  return {field_name("./output_gen/" + net + "_net.txt"),
          field_name("./output_gen/" + net + "_prop.txt"),
          field_name(stem + ".txt"),
          {trimmed_name(s.name_sampled), trimmed_name(s.name_nodes), trimmed_name(s.name_links)}};
}

// Releases, when the run ends early, the state arrays that the run allocated.
class StateRelease {
 public:
  ~StateRelease() {
    NetworkState& s = state();
    if (s.key_prob.allocated()) s.key_prob.release(kEnd);
    for (auto* array : {&s.idx, &s.modsize, &s.module_status}) {
      if (array->allocated()) array->release(kEnd);
    }
  }
};

template <class... Items>
void print_items(const Items&... items) {
  std::string line;
  auto append = [&line](const auto& item) {
    if (!line.empty()) line.push_back(' ');
    if constexpr (std::is_convertible_v<decltype(item), std::string_view>) {
      line.append(item);
    } else if constexpr (std::is_floating_point_v<std::decay_t<decltype(item)>>) {
      char text[kMaxItemChars];
      line.append(text, format_float(item, text));
    } else {
      char text[kMaxItemChars];
      line.append(text, format_integer(item, text));
    }
  };
  (append(items), ...);
  write_record(line);
}

class Run {
 public:
  Run(const RunArguments& arguments, const InterruptCheck& interrupted)
      : args_(arguments), interrupted_(interrupted) {}

  void perform() {
    StateRelease release_on_exit;
    set_up();
    summarise();
    sample_and_report();
    release_state();
    append_log_line();
  }

 private:
  void set_up();
  void read_network();
  void read_modules();
  void check_module_sizes() const;
  void summarise();
  void check_distribution() const;
  void sample_and_report();
  StatisticsRow sample_one_m(int32_t m, Sampler& sampler);
  void write_degree_rows(const Sampler& sampler);
  void release_state();
  void append_log_line();

  const RunArguments& args_;
  const InterruptCheck& interrupted_;
  RunFiles files_;
  SparseGraph graph_;
  std::vector<int32_t> degree_;
  std::vector<char> node_hidden_;
  float avg_degree_ = 0;
  std::optional<ReadingStop> link_file_stop_;
  std::optional<OutputFile> stats_;
  std::optional<OutputFile> key_rows_;
  std::optional<OutputFile> added_rows_;
};

void Run::set_up() {
  files_ = build_file_names(args_);
  read_network();
  read_modules();
}

void Run::read_network() {
  LinkLines links = read_link_file(files_.net);
  if (links.stop) {
    write_warning(reading_stop_warning("link file", files_.net, *links.stop, "two integers"));
    link_file_stop_ = links.stop;
  }
  NetworkState& s = state();
  s.n = links.largest_node;
  const auto n = static_cast<size_t>(s.n);
  // A node number beyond what the memory holds ends the run before its first allocation: past
  // the machine's memory the allocations would not fail, the process would be killed.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0 &&
      n > static_cast<size_t>(pages) / kBytesPerNode * static_cast<size_t>(page_size)) {
    throw FatalError(
        "out of memory: link file " + files_.net + " names node " + std::to_string(n) +
        ", and a network of that many nodes needs about " +
        std::to_string(n * kBytesPerNode >> 20) + " MiB, more than the " +
        std::to_string(static_cast<size_t>(pages) * static_cast<size_t>(page_size) >> 20) +
        " MiB of this machine");
  }
  s.a_aux.require_unallocated(kSetUp);
  s.a.require_unallocated(kSetUp);
  s.idx.allocate(n, kSetUp);
  init_random_seed();
  std::vector<float> weights;
  if (args_.crit[1] == 1) {
    weights.resize(links.first.size());
    for (float& weight : weights) weight = std::log(1.0f / uniform());
  }
  try {
    graph_ = SparseGraph::from_links(n, links.first, links.second, weights);
  } catch (const std::bad_alloc&) {
    throw FatalError("out of memory building the graph of link file " + files_.net + " (" +
                     std::to_string(n) + " nodes, " + std::to_string(links.first.size()) +
                     " link lines)");
  }
  links = {};
  degree_.resize(n);
  for (size_t node = 1; node <= n; ++node)
    degree_[node - 1] = static_cast<int32_t>(graph_.degree(node));
  s.key_prob.allocate(n, kSetUp);
}

void Run::read_modules() {
  const ModuleSizes modules = read_module_sizes(files_.prop);
  if (modules.stop) {
    write_warning(
        reading_stop_warning("module-size file", files_.prop, *modules.stop, "an integer"));
  }
  const std::vector<int32_t>& sizes = modules.sizes;
  NetworkState& s = state();
  s.imods = static_cast<int32_t>(sizes.size());
  s.module_status.allocate(sizes.size(), kSetUp);
  s.modsize.allocate(sizes.size(), kSetUp);
  std::copy(sizes.begin(), sizes.end(), s.modsize.data());
  check_module_sizes();
  const auto listed =
      std::span(args_.hidden_modules).first(static_cast<size_t>(std::max(args_.numb_hidden, 0)));
  for (size_t k = 1; k <= sizes.size(); ++k) {
    const bool hidden =
        std::find(listed.begin(), listed.end(), static_cast<int32_t>(k)) != listed.end();
    s.module_status(k) = hidden ? 1 : 0;
  }
  node_hidden_.assign(static_cast<size_t>(s.n), 0);
  size_t first_node = 0;
  for (size_t k = 1; k <= sizes.size(); ++k) {
    const auto size = static_cast<size_t>(sizes[k - 1]);
    std::fill_n(node_hidden_.begin() + static_cast<std::ptrdiff_t>(first_node), size,
                static_cast<char>(s.module_status(k)));
    first_node += size;
  }
}

void Run::check_module_sizes() const {
  const NetworkState& s = state();
  int64_t covered = 0;
  for (int32_t size : s.modsize.elements()) covered += size;
  if (covered > s.n) {
    std::string message = "module sizes in " + files_.prop + " add up to " +
                          std::to_string(covered) + ", more than the " + std::to_string(s.n) +
                          " nodes of the network";
    if (link_file_stop_) {
      message += " (the link file " + files_.net + " was cut short at its line " +
                 std::to_string(link_file_stop_->line) + ", which does not give two integers)";
    }
    throw FatalError(message);
  }
  if (covered < s.n && args_.crit[0] != 4) {
    throw FatalError("module sizes in " + files_.prop + " cover " + std::to_string(covered) +
                     " of the " + std::to_string(s.n) +
                     " nodes of the network: the key-node distribution of criterion " +
                     std::to_string(args_.crit[0]) + " would not be a distribution");
  }
}

void Run::summarise() {
  const NetworkState& s = state();
  int32_t hidden_nodes = 0;
  for (size_t k = 1; k <= s.modsize.size(); ++k) hidden_nodes += s.module_status(k) * s.modsize(k);
  int64_t degree_sum = 0;
  for (int32_t degree : degree_) degree_sum += degree;
  avg_degree_ = static_cast<float>(degree_sum) / static_cast<float>(s.n);
  int32_t maxsize = 0;
  int32_t icount = 0;
  clusters(graph_, maxsize, icount);

  print_items("");
  print_items("network size =", s.n);
  print_items("average degree =", avg_degree_);
  print_items("total number of clusters =", icount);
  print_items("size of largest cluster =", maxsize);
  print_items("");
  std::string hidden_line = "hidden modules are      ";
  std::string sizes_line = "number of hidden nodes = ";
  for (int32_t i = 0; i < args_.numb_hidden; ++i) {
    const int32_t module = args_.hidden_modules[static_cast<size_t>(i)];
    const bool listed = module >= 1 && module <= s.imods;
    hidden_line.append(" ").append(std::to_string(module));
    sizes_line.append(" ").append(
        std::to_string(listed ? s.modsize(static_cast<size_t>(module)) : 0));
    if (i + 1 < args_.numb_hidden) sizes_line.append("   +");
  }
  write_record(hidden_line);
  if (args_.numb_hidden != 0) {
    write_record(sizes_line.append("     =  ").append(std::to_string(hidden_nodes)));
  }
  print_items("");

  NetworkState& st = state();
  sampling_criterion(args_.crit[0], st.modsize.elements(), st.module_status.elements(), degree_,
                     st.key_prob.elements());
  check_distribution();
}

void Run::check_distribution() const {
  const NetworkState& s = state();
  if (s.key_prob(static_cast<size_t>(s.n)) == 1.0f) return;
  bool visible_nodes = false;
  for (size_t k = 1; k <= s.modsize.size(); ++k) {
    visible_nodes = visible_nodes || (s.module_status(k) == 0 && s.modsize(k) > 0);
  }
  std::string cause = "its total weight is not finite";
  if (!visible_nodes && args_.crit[0] != 4) {
    cause = "every module is hidden";
  } else if (args_.crit[0] == 4) {
    cause = "no node outside the hidden modules has a link";
  }
  throw FatalError("the key-node distribution of criterion " + std::to_string(args_.crit[0]) +
                   " is not a distribution: " + cause);
}

void Run::sample_and_report() {
  write_record("");
  write_record(kScreenHeader);
  write_record(table_rule());
  write_record("");
  // The table replaces the old one once its header is complete, and its rows and the degree rows
  // go out as each m is finished: a run killed at any moment leaves the old table, or the new
  // header and every finished m.
  OutputFile header(files_.stats, OpenMode::replace);
  header.write_text(std::string(kFileHeader) + "\n" + table_rule() + "\n\n");
  header.close();
  stats_.emplace(files_.stats, OpenMode::keep);
  key_rows_.emplace("degree-correlation-key.dat");
  added_rows_.emplace("degree-correlation-added.dat");

  NetworkState& s = state();
  Sampler sampler(graph_, s.key_prob.elements(), s.idx.elements(), node_hidden_, args_.anfn,
                  args_.crit[1] != 0);
  const int64_t step = args_.key_nodes[2];
  for (int64_t m = args_.key_nodes[0]; m <= args_.key_nodes[1]; m += step) {
    const std::string row = statistics_row(sample_one_m(static_cast<int32_t>(m), sampler));
    key_rows_->flush();
    added_rows_->flush();
    write_record(row);
    stats_->write_text(row + "\n");
    stats_->flush();
  }
  key_rows_->close();
  added_rows_->close();
  stats_->close();
}

// Capacity of the link record for one m: m times the integer part of anfn above 1, else the
// share anfn of five times the links an average node has for each of the m draws.
size_t link_record_capacity(int32_t m, float anfn, float avg_degree) {
  const int64_t capacity =
      anfn > 1.0f ? int64_t{m} * truncate_to_int(anfn)
                  : truncate_to_int(anfn * ((static_cast<float>(m) * 5.0f) * avg_degree));
  return static_cast<size_t>(std::clamp<int64_t>(capacity, 0, int64_t{1} << 22));
}

StatisticsRow Run::sample_one_m(int32_t m, Sampler& sampler) {
  const auto repetitions = static_cast<size_t>(std::max(args_.key_nodes[3], 0));
  std::vector<SampleMeasures> records;
  records.reserve(repetitions);
  sampler.reserve_links(link_record_capacity(m, args_.anfn, avg_degree_));
  for (size_t irep = 1; irep <= repetitions; ++irep) {
    if (interrupted_ && interrupted_()) throw RunInterrupted();
    sampler.draw(m, irep == 1);
    state().mnew = sampler.member_count();
    state().jj.require_unallocated(kRepetition);
    records.push_back(sampler.measure());
    write_degree_rows(sampler);
    if (irep == 1) sampler.write_files(files_.sub_net);
  }
  const auto r = static_cast<float>(args_.key_nodes[3]);
  auto statistics_of = [&](int32_t SampleMeasures::* measure) {
    std::vector<int32_t> column(records.size());
    for (size_t irep = 0; irep < records.size(); ++irep) column[irep] = records[irep].*measure;
    return mean_and_rms(column, r);
  };
  StatisticsRow row;
  row.m = m;
  row.size = statistics_of(&SampleMeasures::size);
  row.largest = statistics_of(&SampleMeasures::largest);
  row.relative = relative_largest(row.size, row.largest);
  row.components = statistics_of(&SampleMeasures::components);
  row.hidden = statistics_of(&SampleMeasures::hidden);
  return row;
}

void Run::write_degree_rows(const Sampler& sampler) {
  for (int32_t p = 1; p <= sampler.member_count(); ++p) {
    const int32_t node = sampler.member(p);
    OutputFile& file = p <= sampler.key_count() ? *key_rows_ : *added_rows_;
    file.record(p, node, degree_[static_cast<size_t>(node - 1)], sampler.sampled_degree(p));
  }
}

void Run::release_state() {
  NetworkState& s = state();
  s.key_prob.release(kEnd);
  s.idx.release(kEnd);
  s.modsize.release(kEnd);
  s.module_status.release(kEnd);
}

void Run::append_log_line() {
  append_whole_line(kRunLog, run_log_line(args_) + "\n");
}

}  // namespace

void subsampling(const RunArguments& arguments, const InterruptCheck& interrupted) {
  Run(arguments, interrupted).perform();
}

}  // namespace orvelle
