// The driver of one subsampling run: set-up, network summary, sampling repetitions, reports.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>

namespace orvelle {

struct RunArguments {
  std::string_view net_name;  // the 40-character name fields, blank-padded
  std::string_view out_name;
  std::array<int32_t, 2> crit{};       // criterion number, link weighting (0 or 1)
  std::array<int32_t, 4> key_nodes{};  // first m, last m, step, repetitions per m
  float anfn = 0;                      // above 1 a count of link draws, else a fraction
  int32_t numb_hidden = 0;             // 0..10 entries of hidden_modules are used
  std::array<int32_t, 10> hidden_modules{};
};

// Asked between repetitions; returning true stops the run.
using InterruptCheck = std::function<bool()>;

// The run stopped on request: its files are closed, the state is released, no log line was
// appended.
class RunInterrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "run interrupted"; }
};

// Performs one run on ./output_gen/NET_net.txt and NET_prop.txt, writing the screen report,
// ./output_sampled/NET_OUT.txt, the degree-correlation files, the sub-network files and a line
// of ./output_sampled/log_sampled.txt. Works on a compact graph: O(n + links) memory, never
// n x n. Requires numb_hidden in 0..10, key_nodes(3) >= 1, key_nodes(4) >= 0, crit(2) in {0, 1}
// and crit(1) <= 5; failures of input and output are fatal.
void subsampling(const RunArguments& arguments, const InterruptCheck& interrupted = {});

}  // namespace orvelle
