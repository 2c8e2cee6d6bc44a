#include "core/module/run.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/criteria.hpp"
#include "core/error.hpp"
#include "core/format.hpp"
#include "core/graph_search.hpp"
#include "core/key_nodes.hpp"
#include "core/module/export.hpp"
#include "core/module/name_field.hpp"
#include "core/module/report.hpp"
#include "core/module/row_queue.hpp"
#include "core/network_input.hpp"
#include "core/record_file.hpp"
#include "core/sample.hpp"
#include "core/sparse_graph.hpp"
#include "core/truncate.hpp"
#include "core/work_array.hpp"

namespace orvelle {
namespace {

constexpr const char* kOutputDirectory = "./output_sampled";
constexpr const char* kRunLog = "./output_sampled/log_sampled.txt";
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

RunFiles build_file_names(const RunArguments& arguments, RunHost& host) {
  const std::string net = trim_trailing_blanks(arguments.net_name);
  const std::string out = trim_trailing_blanks(arguments.out_name);
  const std::string stem = "./output_sampled/" + net + "_" + out;
  const std::string links = stem + "_links.txt";
  const std::string nodes = stem + "_nodes.txt";
  const std::string sampled = stem + "_sampled.txt";
  host.file_names(sampled, nodes, links);
  return {field_name("./output_gen/" + net + "_net.txt"),
          field_name("./output_gen/" + net + "_prop.txt"),
          field_name(stem + ".txt"),
          {field_name(sampled), field_name(nodes), field_name(links)}};
}

// The directory a file name points into ("." for a bare name).
std::string directory_of(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// Removes what killed runs left in the directories this run writes into: the temporary files of
// the replacements of their statistics table, sub-network and criterion files (in
// ./output_sampled unless the names lead elsewhere) and of the working directory, where the
// degree-correlation files are written.
void remove_stale_temporaries_of_run(const RunFiles& files) {
  std::set<std::string> directories{kOutputDirectory, "."};
  for (const std::string* name :
       {&files.stats, &files.sub_net.sampled, &files.sub_net.nodes, &files.sub_net.links}) {
    directories.insert(directory_of(*name));
  }
  for (const std::string& directory : directories) remove_stale_temporaries(directory);
}

// One free-format record of the items, separated by blanks.
template <class... Items>
std::string record_of(const Items&... items) {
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
  return line;
}

class Run {
 public:
  Run(const RunArguments& arguments, RunHost& host, UniformGenerator& generator)
      : args_(arguments), host_(host), generator_(generator) {}

  void perform() {
    set_up();
    summarise();
    sample_and_report();
    append_log_line();
  }

 private:
  void set_up();
  void read_network();
  void read_plain_network();
  void read_weighted_network();
  void take_network_size(int32_t largest_node, const std::optional<ReadingStop>& stop);
  template <class Build>
  void build_graph(Build build, size_t lines);
  void read_modules();
  void check_module_sizes() const;
  void summarise();
  void print_summary(int32_t maxsize, int32_t icount);
  void check_distribution() const;
  void choose_key_node_draws(std::span<const float> weights);
  void sample_and_report();
  StatisticsRow sample_one_m(int32_t m, Sampler& sampler, RowQueue& rows);
  void append_log_line();
  template <class... Items>
  void print_items(const Items&... items) {
    host_.print(record_of(items...));
  }

  const RunArguments& args_;
  RunHost& host_;
  UniformGenerator& generator_;
  RunFiles files_;
  SparseGraph graph_;
  int32_t n_ = 0;
  std::vector<int32_t> degree_;
  std::vector<int32_t> idx_;
  std::vector<float> key_prob_;
  std::optional<ExactKeyTable> exact_key_nodes_;  // drawn from when key_prob_ leaves nodes out
  std::vector<int32_t> modsize_;
  std::vector<int32_t> module_status_;
  std::vector<char> node_hidden_;
  float avg_degree_ = 0;
  std::optional<ReadingStop> link_file_stop_;
  std::optional<OutputFile> stats_;
  std::optional<OutputFile> key_rows_;
  std::optional<OutputFile> added_rows_;
};

void Run::set_up() {
  files_ = build_file_names(args_, host_);
  remove_stale_temporaries_of_run(files_);
  read_network();
  read_modules();
}

void Run::read_network() {
  if (args_.crit[1] == 1) {
    read_weighted_network();
  } else {
    read_plain_network();
  }
  const auto n = static_cast<size_t>(n_);
  degree_.resize(n);
  for (size_t node = 1; node <= n; ++node)
    degree_[node - 1] = static_cast<int32_t>(graph_.degree(node));
  host_.distribution_next();
  key_prob_ = obtain_array<float>(n, "array key_prob");
}

// Links without weights: the link file goes straight into the ends of its links.
void Run::read_plain_network() {
  LinkFileEnds read = read_link_ends(files_.net);
  take_network_size(read.largest_node, read.stop);
  const size_t lines = read.ends.links();
  build_graph([&] { return std::move(read.ends).graph(static_cast<size_t>(n_)); }, lines);
}

// A weight per link line, drawn in file order after the generator is seeded; a link named on
// several lines keeps the weight of the last.
void Run::read_weighted_network() {
  const LinkLines links = read_link_file(files_.net);
  take_network_size(links.largest_node, links.stop);
  std::vector<float> weights(links.first.size());
  for (float& weight : weights) weight = std::log(1.0f / generator_.uniform());
  build_graph(
      [&] {
        return SparseGraph::from_links(static_cast<size_t>(n_), links.first, links.second, weights);
      },
      links.first.size());
}

// The link file is read: the network has its largest node number as n, its per-node arrays
// come next and the generator is seeded.
void Run::take_network_size(int32_t largest_node, const std::optional<ReadingStop>& stop) {
  if (stop) {
    host_.warn(link_file_warning(files_.net, *stop));
    link_file_stop_ = stop;
  }
  n_ = largest_node;
  host_.network_read(n_);
  const auto n = static_cast<size_t>(n_);
  require_memory_for_nodes(n, files_.net);
  idx_ = obtain_array<int32_t>(n, "array idx");
  host_.seed(generator_);
}

template <class Build>
void Run::build_graph(Build build, size_t lines) {
  try {
    graph_ = build();
  } catch (const std::bad_alloc&) {
    throw FatalError("out of memory building the graph of link file " + files_.net + " (" +
                     std::to_string(n_) + " nodes, " + std::to_string(lines) + " link lines)");
  }
}

void Run::read_modules() {
  const ModuleSizes modules = read_module_sizes(files_.prop);
  if (modules.stop) {
    host_.warn(module_size_file_warning(files_.prop, *modules.stop));
  }
  const std::vector<int32_t>& sizes = modules.sizes;
  host_.modules_read(static_cast<int32_t>(sizes.size()));
  module_status_.assign(sizes.size(), 0);
  modsize_ = sizes;
  check_module_sizes();
  const auto listed =
      std::span(args_.hidden_modules).first(static_cast<size_t>(std::max(args_.numb_hidden, 0)));
  for (size_t k = 1; k <= sizes.size(); ++k) {
    const bool hidden =
        std::find(listed.begin(), listed.end(), static_cast<int32_t>(k)) != listed.end();
    module_status_[k - 1] = hidden ? 1 : 0;
  }
  node_hidden_.assign(static_cast<size_t>(n_), 0);
  size_t first_node = 0;
  for (size_t k = 1; k <= sizes.size(); ++k) {
    const auto size = static_cast<size_t>(sizes[k - 1]);
    std::fill_n(node_hidden_.begin() + static_cast<std::ptrdiff_t>(first_node), size,
                static_cast<char>(module_status_[k - 1]));
    first_node += size;
  }
}

void Run::check_module_sizes() const {
  require_module_sizes_within(modsize_, n_, files_.prop, files_.net, link_file_stop_);
  int64_t covered = 0;
  for (int32_t size : modsize_) covered += size;
  if (covered < n_ && args_.crit[0] != 4) {
    throw FatalError("module sizes in " + files_.prop + " cover " + std::to_string(covered) +
                     " of the " + std::to_string(n_) +
                     " nodes of the network: the key-node distribution of criterion " +
                     std::to_string(args_.crit[0]) + " would not be a distribution");
  }
}

// The key-node distribution is drawn and its file written while the components are counted;
// its screen line waits for the summary, and so does its failure.
void Run::summarise() {
  std::optional<std::string> criterion_line;
  std::vector<float> weights;
  auto criterion = std::async(std::launch::async | std::launch::deferred, [&] {
    weights =
        sampling_criterion(args_.crit[0], modsize_, module_status_, degree_, key_prob_, generator_,
                           [&](std::string_view record) { criterion_line = std::string(record); });
  });
  int64_t degree_sum = 0;
  for (int32_t degree : degree_) degree_sum += degree;
  avg_degree_ = static_cast<float>(degree_sum) / static_cast<float>(n_);
  int32_t maxsize = 0;
  int32_t icount = 0;
  clusters(graph_, maxsize, icount);
  print_summary(maxsize, icount);
  criterion.wait();
  if (criterion_line) host_.print(*criterion_line);
  criterion.get();
  check_distribution();
  choose_key_node_draws(weights);
}

void Run::print_summary(int32_t maxsize, int32_t icount) {
  print_items("");
  print_items("network size =", n_);
  print_items("average degree =", avg_degree_);
  print_items("total number of clusters =", icount);
  print_items("size of largest cluster =", maxsize);
  print_items("");
  int32_t hidden_nodes = 0;
  for (size_t k = 0; k < modsize_.size(); ++k) hidden_nodes += module_status_[k] * modsize_[k];
  std::string hidden_line = "hidden modules are      ";
  std::string sizes_line = "number of hidden nodes = ";
  for (int32_t i = 0; i < args_.numb_hidden; ++i) {
    const int32_t module = args_.hidden_modules[static_cast<size_t>(i)];
    const bool listed = module >= 1 && module <= static_cast<int32_t>(modsize_.size());
    hidden_line.append(" ").append(std::to_string(module));
    sizes_line.append(" ").append(
        std::to_string(listed ? modsize_[static_cast<size_t>(module - 1)] : 0));
    if (i + 1 < args_.numb_hidden) sizes_line.append("   +");
  }
  host_.print(hidden_line);
  if (args_.numb_hidden != 0) {
    host_.print(sizes_line.append("     =  ").append(std::to_string(hidden_nodes)));
  }
  print_items("");
}

void Run::check_distribution() const {
  const std::string failure =
      distribution_failure(args_.crit[0], modsize_, module_status_, key_prob_);
  if (!failure.empty()) throw FatalError(failure);
}

// Key nodes are drawn from key_prob, one uniform u each, while every node of positive weight
// can be drawn so; when the 32-bit running sums leave some beyond every u, they are drawn from
// the exact weights instead, one 64-bit integer each, and the run warns once.
void Run::choose_key_node_draws(std::span<const float> weights) {
  const size_t unreachable = unreachable_nodes(key_prob_, weights);
  if (unreachable == 0) return;
  const Criterion criterion = *criterion_of(args_.crit[0]);
  host_.warn("criterion " + std::to_string(args_.crit[0]) + " (" + criterion_name(criterion) +
             "): the 32-bit running sums of the key-node weights leave " +
             std::to_string(unreachable) +
             " nodes of positive weight that no uniform draw can reach; key nodes are drawn "
             "from exact sums instead");
  exact_key_nodes_.emplace(exact_weights(criterion, modsize_, module_status_, degree_, weights));
}

void Run::sample_and_report() {
  host_.print("");
  host_.print(kScreenHeader);
  host_.print(table_rule());
  host_.print("");
  // The table replaces the old one once its header is complete, and its rows go out as each m is
  // finished and its files are written: a run killed at any moment leaves the old table, or the
  // new header and the finished m's. The degree rows replace the old ones when the run ends or
  // is given up (an interruption, a failure elsewhere), so that a run killed at any moment leaves
  // the old whole files.
  OutputFile header(files_.stats, OpenMode::replace);
  header.write_text(std::string(kFileHeader) + "\n" + table_rule() + "\n\n");
  header.close();
  stats_.emplace(files_.stats, OpenMode::keep);
  key_rows_.emplace("degree-correlation-key.dat", OpenMode::replace_with_records);
  added_rows_.emplace("degree-correlation-added.dat", OpenMode::replace_with_records);

  Sampler sampler = exact_key_nodes_ ? Sampler(graph_, graph_.entry_weights(), *exact_key_nodes_,
                                               idx_, node_hidden_, args_.anfn)
                                     : Sampler(graph_, graph_.entry_weights(), key_prob_, idx_,
                                               node_hidden_, args_.anfn);
  RowQueue rows(host_, graph_, degree_, files_.sub_net, *stats_, *key_rows_, *added_rows_);
  const int64_t step = args_.key_nodes[2];
  for (int64_t m = args_.key_nodes[0]; m <= args_.key_nodes[1]; m += step) {
    rows.begin();
    rows.end(statistics_row(sample_one_m(static_cast<int32_t>(m), sampler, rows)));
    rows.advance();
  }
  rows.finish();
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

StatisticsRow Run::sample_one_m(int32_t m, Sampler& sampler, RowQueue& rows) {
  const auto repetitions = static_cast<size_t>(std::max(args_.key_nodes[3], 0));
  std::vector<SampleMeasures> records;
  records.reserve(repetitions);
  sampler.reserve_links(link_record_capacity(m, args_.anfn, avg_degree_));
  for (size_t irep = 1; irep <= repetitions; ++irep) {
    if (host_.interrupted()) {
      rows.finish_interrupted();
      throw RunInterrupted();
    }
    sampler.draw(m, irep == 1, generator_);
    host_.sample_drawn(sampler.member_count());
    records.push_back(sampler.measure());
    host_.repetition_measured(m, static_cast<int32_t>(irep), records.back());
    rows.add_repetition(sampler, irep == 1);
    rows.advance();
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

void Run::append_log_line() {
  append_whole_line(kRunLog, run_log_line(args_) + "\n");
}

}  // namespace

void run_subsampling(const RunArguments& arguments, RunHost& host, UniformGenerator& generator) {
  Run(arguments, host, generator).perform();
}

}  // namespace orvelle
