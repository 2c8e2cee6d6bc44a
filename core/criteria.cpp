#include "core/criteria.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/abundance.hpp"
#include "core/output.hpp"
#include "core/parallel.hpp"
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

// Criteria 0 to 3: node by node, module by module.
std::vector<float> weigh_by_node(Criterion criterion, const AbundanceTable& table,
                                 const Modules& modules, UniformGenerator& generator) {
  std::vector<float> weights = obtain_work_array<float>(covered_nodes(modules), "w");
  size_t k = 0;
  for (size_t i = 0; i < modules.size.size(); ++i) {
    const bool hidden = modules.hidden(i);
    for (int32_t j = 1; j <= modules.size[i]; ++j) {
      weights[k++] = hidden ? 0.0f : node_weight(criterion, table, generator);
    }
  }
  return weights;
}

// Criterion 5: one draw per visible module, shared evenly by its nodes.
std::vector<float> weigh_by_module(const Modules& modules, UniformGenerator& generator) {
  std::vector<float> weights = obtain_work_array<float>(covered_nodes(modules), "w");
  auto next = weights.begin();
  for (size_t i = 0; i < modules.size.size(); ++i) {
    const float weight = modules.hidden(i)
                             ? 0.0f
                             : exponential_draw(generator) / static_cast<float>(modules.size[i]);
    next = std::fill_n(next, std::max(modules.size[i], 0), weight);
  }
  return weights;
}

// Criterion 4: the degree of every node, 0 over the hidden modules.
std::vector<float> weigh_by_degree(const Modules& modules, std::span<const int32_t> degree,
                                   size_t n) {
  std::vector<float> weights = obtain_work_array<float>(n, "w");
  for (size_t k = 0; k < n; ++k) weights[k] = static_cast<float>(degree[k]);
  size_t first = 0;
  for (size_t i = 0; i < modules.size.size(); ++i) {
    const auto size = static_cast<size_t>(std::max(modules.size[i], 0));
    if (modules.hidden(i)) std::fill_n(weights.begin() + first, size, 0.0f);
    first += size;
  }
  return weights;
}

// The weights of the nodes that get one, from node 1 on: every node for the degree criterion,
// the nodes the modules cover for the others.
std::vector<float> weigh_nodes(Criterion criterion, const Modules& modules,
                               std::span<const int32_t> degree, const AbundanceTable& table,
                               UniformGenerator& generator, size_t n) {
  switch (criterion) {
    case Criterion::degree:
      return weigh_by_degree(modules, degree, n);
    case Criterion::module:
      return weigh_by_module(modules, generator);
    default:
      return weigh_by_node(criterion, table, modules, generator);
  }
}

// key_prob(k) = w(1) + ... + w(k) for the weighed nodes, summed in order in 32-bit floats.
void running_sums(std::span<const float> weights, std::span<float> key_prob) {
  float sum = 0.0f;
  for (size_t k = 0; k < weights.size(); ++k) {
    sum += weights[k];
    key_prob[k] = sum;
  }
}

// Records that one task formats.
constexpr size_t kRecordsPerTask = size_t{1} << 14;

// The records "j w" (or "k w" for the degree criterion) of the weighed nodes [first, last).
std::string weight_records(Criterion criterion, const Modules& modules,
                           std::span<const float> weights, size_t first, size_t last) {
  std::string text(kRecordRoom<int32_t, float> * (last - first), '\0');
  char* out = text.data();
  if (criterion == Criterion::degree) {
    for (size_t k = first; k < last; ++k) out = put_record(out, k + 1, weights[k]);
  } else {
    size_t module = 0;
    size_t module_first = 0;  // the first weighed node of `module`
    auto size_of = [&](size_t i) { return static_cast<size_t>(std::max(modules.size[i], 0)); };
    while (module_first + size_of(module) <= first) module_first += size_of(module++);
    for (size_t k = first; k < last; ++k) {
      while (k >= module_first + size_of(module)) module_first += size_of(module++);
      out = put_record(out, static_cast<int32_t>(k - module_first + 1), weights[k]);
    }
  }
  text.resize(static_cast<size_t>(out - text.data()));
  return text;
}

// Writes a record per weighed node, formatted on every core.
void write_weights(OutputFile& file, Criterion criterion, const Modules& modules,
                   std::span<const float> weights) {
  const size_t tasks = (weights.size() + kRecordsPerTask - 1) / kRecordsPerTask;
  std::vector<std::string> texts(tasks);
  parallel_tasks(tasks, thread_count(0, tasks),
                 [&](size_t task, size_t, const std::atomic<bool>&) {
                   const size_t first = task * kRecordsPerTask;
                   const size_t last = std::min(weights.size(), first + kRecordsPerTask);
                   texts[task] = weight_records(criterion, modules, weights, first, last);
                 },
                 {});
  for (const std::string& text : texts) file.write_text(text);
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
  running_sums(weigh_nodes(criterion, Modules{modsize, module_status}, degree, table, generator,
                           key_prob.size()),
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
    const std::vector<float> weights =
        weigh_nodes(*criterion, modules, degree, table, generator, key_prob.size());
    running_sums(weights, key_prob);
    write_weights(file, *criterion, modules, weights);
    file.close();
  }
  divide_by_last(key_prob);
}

}  // namespace orvelle
