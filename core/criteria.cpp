#include "core/criteria.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/abundance.hpp"
#include "core/output.hpp"
#include "core/random.hpp"
#include "core/record_file.hpp"
#include "core/state.hpp"

namespace orvelle {
namespace {

constexpr int32_t kTableIntervals = 10000;
constexpr float kLognormalAv = 1.0f;
constexpr float kLognormalSigma = 0.2f;
constexpr float kFisherY = 0.5f;

enum class Criterion { uniform, lognormal, fisher, exponential, degree, module };

struct Modules {
  std::span<const int32_t> size;
  std::span<const int32_t> status;

  bool hidden(size_t i) const { return status[i] == 1; }
};

struct AbundanceTable {
  std::vector<float> x;
  std::vector<float> rhoc;
};

// Writes the running sums of the weights into key_prob(1), key_prob(2), ... in 32-bit floats.
class RunningSum {
 public:
  explicit RunningSum(std::span<float> key_prob) : key_prob_(key_prob) {}
  void add(float weight) {
    sum_ += weight;
    key_prob_[next_++] = sum_;
  }

 private:
  std::span<float> key_prob_;
  size_t next_ = 0;
  float sum_ = 0.0f;
};

std::optional<Criterion> criterion_of(int32_t icrit) {
  if (icrit <= 0) return Criterion::uniform;
  if (icrit > 5) return std::nullopt;
  return static_cast<Criterion>(icrit);
}

const char* line_of(Criterion criterion) {
  switch (criterion) {
    case Criterion::uniform:
      return "Sampling key nodes randomly";
    case Criterion::lognormal:
      return "Sampling key nodes according to lognormal abundance distribution";
    case Criterion::fisher:
      return "Sampling key nodes according to Fisher abundance distribution";
    case Criterion::exponential:
      return "Sampling key nodes according to exponential abundance distribution";
    case Criterion::degree:
      return "Sampling key nodes according to degree";
    case Criterion::module:
      break;
  }
  return "Sampling key nodes according to module probabilities";
}

const char* file_of(Criterion criterion) {
  switch (criterion) {
    case Criterion::degree:
      return "./output_sampled/degree.txt";
    case Criterion::module:
      return "./output_sampled/module.txt";
    default:
      return "./output_sampled/abund.txt";
  }
}

size_t covered_nodes(const Modules& modules) {
  size_t count = 0;
  for (int32_t size : modules.size) count += static_cast<size_t>(std::max(size, 0));
  return count;
}

// The table the criterion draws from (empty for the criteria without one); writes its file.
AbundanceTable build_table(Criterion criterion) {
  if (criterion != Criterion::lognormal && criterion != Criterion::fisher) return {};
  AbundanceTable table{obtain_work_array<float>(kTableIntervals + 1, "x"),
                       obtain_work_array<float>(kTableIntervals + 1, "rhoc")};
  if (criterion == Criterion::lognormal) {
    lognormal(kTableIntervals, kLognormalAv, kLognormalSigma, table.x, table.rhoc);
  } else {
    fisherlog(kTableIntervals, kFisherY, table.x, table.rhoc);
  }
  return table;
}

// ln(1/r) of one draw: an exponential amount with mean 1.
float exponential_draw() {
  return std::log(1.0f / uniform());
}

// Weight of one visible node under criteria 0 to 3; draws one number except for criterion 0.
float node_weight(Criterion criterion, const AbundanceTable& table) {
  if (criterion == Criterion::uniform) return 1.0f;
  if (criterion == Criterion::exponential) return exponential_draw();
  return abundance_at(table.x, table.rhoc, uniform());
}

// Criteria 0 to 3: node by node, module by module; records "j w".
void weigh_by_node(Criterion criterion, const AbundanceTable& table, const Modules& modules,
                   OutputFile& file, std::span<float> key_prob) {
  RunningSum sums(key_prob);
  for (size_t i = 0; i < modules.size.size(); ++i) {
    const bool hidden = modules.hidden(i);
    for (int32_t j = 1; j <= modules.size[i]; ++j) {
      const float weight = hidden ? 0.0f : node_weight(criterion, table);
      sums.add(weight);
      file.record(j, weight);
    }
  }
}

// Criterion 5: one draw per visible module, shared evenly by its nodes; records "j w".
void weigh_by_module(const Modules& modules, OutputFile& file, std::span<float> key_prob) {
  RunningSum sums(key_prob);
  for (size_t i = 0; i < modules.size.size(); ++i) {
    const float weight =
        modules.hidden(i) ? 0.0f : exponential_draw() / static_cast<float>(modules.size[i]);
    for (int32_t j = 1; j <= modules.size[i]; ++j) {
      sums.add(weight);
      file.record(j, weight);
    }
  }
}

// Criterion 4: the degree of every node, 0 over the hidden modules; records "k w".
void weigh_by_degree(const Modules& modules, std::span<const int32_t> degree, OutputFile& file,
                     std::span<float> key_prob) {
  const size_t n = key_prob.size();
  std::vector<float> weight = obtain_work_array<float>(n, "w");
  for (size_t k = 0; k < n; ++k) weight[k] = static_cast<float>(degree[k]);
  size_t first = 0;
  for (size_t i = 0; i < modules.size.size(); ++i) {
    const auto size = static_cast<size_t>(std::max(modules.size[i], 0));
    if (modules.hidden(i)) std::fill_n(weight.begin() + first, size, 0.0f);
    first += size;
  }
  RunningSum sums(key_prob);
  for (size_t k = 0; k < n; ++k) {
    sums.add(weight[k]);
    file.record(k + 1, weight[k]);
  }
}

void weigh_nodes(Criterion criterion, const Modules& modules, std::span<const int32_t> degree,
                 std::span<float> key_prob) {
  const size_t records = criterion == Criterion::degree ? key_prob.size() : covered_nodes(modules);
  OutputFile file(file_of(criterion), records > 0 ? OpenMode::replace : OpenMode::keep);
  const AbundanceTable table = build_table(criterion);
  write_record(line_of(criterion));
  switch (criterion) {
    case Criterion::degree:
      weigh_by_degree(modules, degree, file, key_prob);
      break;
    case Criterion::module:
      weigh_by_module(modules, file, key_prob);
      break;
    default:
      weigh_by_node(criterion, table, modules, file, key_prob);
  }
  file.close();
}

// Reads D = key_prob(n) once and divides every entry by it.
void divide_by_last(std::span<float> key_prob) {
  if (key_prob.empty()) return;
  const float total = key_prob.back();
  for (float& entry : key_prob) entry /= total;
}

// Column sums of the n x n matrix a, in 32-bit arithmetic that wraps instead of overflowing.
std::vector<int32_t> column_sums(const AllocatableArray<int32_t>& a, size_t n) {
  std::vector<int32_t> sums = obtain_work_array<int32_t>(n, "degree");
  for (size_t k = 0; k < n; ++k) {
    const int32_t* column = a.data() + k * n;
    uint32_t sum = 0;
    for (size_t row = 0; row < n; ++row) sum += static_cast<uint32_t>(column[row]);
    sums[k] = static_cast<int32_t>(sum);
  }
  return sums;
}

}  // namespace

void sampling_criterion(int32_t icrit, std::span<const int32_t> modsize,
                        std::span<const int32_t> module_status, std::span<const int32_t> degree,
                        std::span<float> key_prob) {
  if (const std::optional<Criterion> criterion = criterion_of(icrit)) {
    weigh_nodes(*criterion, Modules{modsize, module_status}, degree, key_prob);
  }
  divide_by_last(key_prob);
}

void sampling_criterion(int32_t icrit) {
  NetworkState& s = state();
  const auto n = static_cast<size_t>(std::max(s.n, 0));
  const auto imods = static_cast<size_t>(std::max(s.imods, 0));
  std::vector<int32_t> degree;
  if (criterion_of(icrit) == Criterion::degree) degree = column_sums(s.a, n);
  sampling_criterion(icrit, s.modsize.elements().first(imods),
                     s.module_status.elements().first(imods), degree,
                     s.key_prob.elements().first(n));
}

}  // namespace orvelle
