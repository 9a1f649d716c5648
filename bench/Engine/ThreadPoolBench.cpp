// ThreadPool::process over items of about 5 us against OpenMP's parallel for with
// schedule(dynamic, 1), and queue + wait of 20 us jobs against TBB's task_group. Each side
// uses as many threads as the process may run on; throughput is items per second of wall time.
#include <benchmark/benchmark.h>

#include "Misc/Cpu.h"
#include "Misc/ThreadPool.h"

#include <omp.h>
#include <tbb/global_control.h>
#include <tbb/task_group.h>

#include <chrono>
#include <thread>

using namespace TG;

namespace {

constexpr Int LoopItems = 4000;  // per parallel loop
constexpr Int QueuedJobs = 2000; // per queue-and-wait round

ULong Spin(ULong rounds, ULong seed)
{
   ULong x = seed;
   for(ULong i = 0; i < rounds; i++) x = x * 6364136223846793005ull + 1442695040888963407ull;
   return x;
}

// Rounds of Spin that take about that long on one thread, measured once.
ULong RoundsFor(Dbl micros)
{
   static const Dbl perRound = [] {
      constexpr ULong probe = 20000000;
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(Spin(probe, 1));
      return std::chrono::duration<Dbl, std::micro>(std::chrono::steady_clock::now() - start).count() / Dbl(probe);
   }();
   return ULong(micros / perRound);
}

// Lets the other side's spinning workers fall asleep before a measurement starts.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

ThreadPool &Pool()
{
   static ThreadPool pool;
   if(!pool.created()) pool.create(CPU.threads);
   return pool;
}

void PoolProcess(benchmark::State &state)
{
   ThreadPool &pool = Pool();
   ULong rounds = RoundsFor(5);
   Settle();
   for(auto _ : state)
      pool.process(LoopItems, [](Int i, Ptr user, Int) { benchmark::DoNotOptimize(Spin(*static_cast<const ULong *>(user), ULong(i))); }, &rounds);
   state.SetItemsProcessed(state.iterations() * LoopItems);
}

void OpenMpDynamicFor(benchmark::State &state)
{
   const ULong rounds = RoundsFor(5);
   omp_set_num_threads(CPU.threads);
   Settle();
   for(auto _ : state)
   {
#pragma omp parallel for schedule(dynamic, 1)
      for(Int i = 0; i < LoopItems; i++) benchmark::DoNotOptimize(Spin(rounds, ULong(i)));
   }
   state.SetItemsProcessed(state.iterations() * LoopItems);
}

void PoolQueueWait(benchmark::State &state)
{
   ThreadPool &pool = Pool();
   ULong rounds = RoundsFor(20);
   Settle();
   for(auto _ : state)
   {
      for(Int j = 0; j < QueuedJobs; j++)
         pool.queue(&rounds, [](Ptr data, Ptr, Int) { benchmark::DoNotOptimize(Spin(*static_cast<const ULong *>(data), 7)); });
      pool.wait();
   }
   state.SetItemsProcessed(state.iterations() * QueuedJobs);
}

void TbbTaskGroup(benchmark::State &state)
{
   const ULong rounds = RoundsFor(20);
   tbb::global_control threads(tbb::global_control::max_allowed_parallelism, size_t(CPU.threads));
   Settle();
   for(auto _ : state)
   {
      tbb::task_group group;
      for(Int j = 0; j < QueuedJobs; j++) group.run([rounds] { benchmark::DoNotOptimize(Spin(rounds, 7)); });
      group.wait();
   }
   state.SetItemsProcessed(state.iterations() * QueuedJobs);
}

} // namespace

BENCHMARK(PoolProcess)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OpenMpDynamicFor)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PoolQueueWait)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TbbTaskGroup)->UseRealTime()->Unit(benchmark::kMillisecond);
