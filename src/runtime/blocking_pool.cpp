#include "runtime/blocking_pool.hpp"

#include <algorithm>

namespace mervok::runtime {

BlockingPool::BlockingPool(unsigned threads) : pool_(std::max(1u, threads)) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::shutdown() {
  pool_.stop();
  pool_.join();
}

}  // namespace mervok::runtime
