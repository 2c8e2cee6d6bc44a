#include "core/criteria.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/abundance.hpp"
#include "core/output.hpp"
#include "core/record_file.hpp"

namespace orvelle {
namespace {

constexpr int32_t kTableIntervals = 10000;
constexpr float kLognormalAv = 1.0f;
constexpr float kLognormalSigma = 0.2f;
constexpr float kFisherY = 0.5f;

struct Modules {
  std::span<const int32_t> size;
  std::span<const int32_t> status;

  bool hidden(size_t i) const { return status[i] == 1; }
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

// ln(1/r) of one draw: an exponential amount with mean 1.
float exponential_draw(UniformGenerator& generator) {
  return std::log(1.0f / generator.uniform());
}

// Weight of one visible node under criteria 0 to 3; draws one number except for criterion 0.
float node_weight(Criterion criterion, const AbundanceTable& table, UniformGenerator& generator) {
  if (criterion == Criterion::uniform) return 1.0f;
  if (criterion == Criterion::exponential) return exponential_draw(generator);
  return abundance_at(table.x, table.rhoc, generator.uniform());
}

// Criteria 0 to 3: node by node, module by module; records "j w".
void weigh_by_node(Criterion criterion, const AbundanceTable& table, const Modules& modules,
                   UniformGenerator& generator, OutputFile* file, std::span<float> key_prob) {
  RunningSum sums(key_prob);
  for (size_t i = 0; i < modules.size.size(); ++i) {
    const bool hidden = modules.hidden(i);
    for (int32_t j = 1; j <= modules.size[i]; ++j) {
      const float weight = hidden ? 0.0f : node_weight(criterion, table, generator);
      sums.add(weight);
      if (file) file->record(j, weight);
    }
  }
}

// Criterion 5: one draw per visible module, shared evenly by its nodes; records "j w".
void weigh_by_module(const Modules& modules, UniformGenerator& generator, OutputFile* file,
                     std::span<float> key_prob) {
  RunningSum sums(key_prob);
  for (size_t i = 0; i < modules.size.size(); ++i) {
    const float weight = modules.hidden(i)
                             ? 0.0f
                             : exponential_draw(generator) / static_cast<float>(modules.size[i]);
    for (int32_t j = 1; j <= modules.size[i]; ++j) {
      sums.add(weight);
      if (file) file->record(j, weight);
    }
  }
}

// Criterion 4: the degree of every node, 0 over the hidden modules; records "k w".
void weigh_by_degree(const Modules& modules, std::span<const int32_t> degree, OutputFile* file,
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
    if (file) file->record(k + 1, weight[k]);
  }
}

void weigh_nodes(Criterion criterion, const Modules& modules, std::span<const int32_t> degree,
                 const AbundanceTable& table, UniformGenerator& generator, OutputFile* file,
                 std::span<float> key_prob) {
  switch (criterion) {
    case Criterion::degree:
      weigh_by_degree(modules, degree, file, key_prob);
      break;
    case Criterion::module:
      weigh_by_module(modules, generator, file, key_prob);
      break;
    default:
      weigh_by_node(criterion, table, modules, generator, file, key_prob);
  }
}

// Reads D = key_prob(n) once and divides every entry by it.
void divide_by_last(std::span<float> key_prob) {
  if (key_prob.empty()) return;
  const float total = key_prob.back();
  for (float& entry : key_prob) entry /= total;
}

}  // namespace

std::optional<Criterion> criterion_of(int32_t icrit) {
  if (icrit <= 0) return Criterion::uniform;
  if (icrit > 5) return std::nullopt;
  return static_cast<Criterion>(icrit);
}

AbundanceTable abundance_table(Criterion criterion, bool write_file) {
  if (criterion != Criterion::lognormal && criterion != Criterion::fisher) return {};
  AbundanceTable table{obtain_work_array<float>(kTableIntervals + 1, "x"),
                       obtain_work_array<float>(kTableIntervals + 1, "rhoc")};
  if (criterion == Criterion::lognormal) {
    if (write_file) {
      lognormal(kTableIntervals, kLognormalAv, kLognormalSigma, table.x, table.rhoc);
    } else {
      lognormal_table(kTableIntervals, kLognormalAv, kLognormalSigma, table.x, table.rhoc);
    }
  } else if (write_file) {
    fisherlog(kTableIntervals, kFisherY, table.x, table.rhoc);
  } else {
    fisherlog_table(kTableIntervals, kFisherY, table.x, table.rhoc);
  }
  return table;
}

void key_distribution(Criterion criterion, std::span<const int32_t> modsize,
                      std::span<const int32_t> module_status, std::span<const int32_t> degree,
                      const AbundanceTable& table, UniformGenerator& generator,
                      std::span<float> key_prob) {
  weigh_nodes(criterion, Modules{modsize, module_status}, degree, table, generator, nullptr,
              key_prob);
  divide_by_last(key_prob);
}

std::string distribution_failure(int32_t icrit, std::span<const int32_t> modsize,
                                 std::span<const int32_t> module_status,
                                 std::span<const float> key_prob) {
  if (!key_prob.empty() && key_prob.back() == 1.0f) return {};
  bool visible_nodes = false;
  for (size_t k = 0; k < modsize.size(); ++k) {
    visible_nodes = visible_nodes || (module_status[k] == 0 && modsize[k] > 0);
  }
  std::string cause = "its total weight is not finite";
  if (!visible_nodes && icrit != 4) {
    cause = "every module is hidden";
  } else if (icrit == 4) {
    cause = "no node outside the hidden modules has a link";
  }
  return "the key-node distribution of criterion " + std::to_string(icrit) +
         " is not a distribution: " + cause;
}

void sampling_criterion(int32_t icrit, std::span<const int32_t> modsize,
                        std::span<const int32_t> module_status, std::span<const int32_t> degree,
                        std::span<float> key_prob, UniformGenerator& generator,
                        const PrintRecord& print) {
  if (const std::optional<Criterion> criterion = criterion_of(icrit)) {
    const Modules modules{modsize, module_status};
    const size_t records =
        criterion == Criterion::degree ? key_prob.size() : covered_nodes(modules);
    OutputFile file(file_of(*criterion), records > 0 ? OpenMode::replace : OpenMode::keep);
    const AbundanceTable table = abundance_table(*criterion, true);
    print(line_of(*criterion));
    weigh_nodes(*criterion, modules, degree, table, generator, &file, key_prob);
    file.close();
  }
  divide_by_last(key_prob);
}

}  // namespace orvelle
