#include "app/process_stop.h"

namespace brindle {

std::atomic<bool> ProcessStopFlag{false};

bool RequestProcessStop() {
  ProcessStopFlag.exchange(true, std::memory_order_seq_cst);
  return true;
}

}  // namespace brindle
