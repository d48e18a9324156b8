/*
 * Drives the A* planner through Init, Start and Step on small and large grids, then reads its
 * public containers to judge the outcome. A path is rebuilt from the result node's parent chain,
 * so it has to be read before the next Reset or successful Init. Expected values come from
 * hand-worked grids, from a reference search and cost bounds, from a second planner with a sorted
 * open list, and from recorded digests. Beside the paths, the tests check node bookkeeping: what
 * the pool has handed out must equal what the open list and closed set hold. Random grids use
 * fixed seeds, so the order of draws is part of each test.
 */
#include "pathfinding/grid_planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pathfinding/path_command.h"
#include "pathfinding/path_oracle_testsupport.h"
#include "pathfinding/sorted_list_search_testsupport.h"

namespace {

using path_oracle::Grid;
using path_oracle::Point;

// The request borrows the grid's cells, so the grid must live, and its vector must not reallocate,
// until Init has read them. Pool size and open capacity stay 0, which gives both room for width ×
// height nodes; 8 hash bits give 256 buckets.
PathRequest RequestFor(const Grid& grid, Point start, Point goal, float weight = 0) {
  PathRequest r;
  r.startX = start.first;
  r.startY = start.second;
  r.goalX = goal.first;
  r.goalY = goal.second;
  r.weight = weight;
  r.width = grid.width;
  r.height = grid.height;
  r.grid = grid.cells.data();
  r.hashBits = 8;
  return r;
}

// The parent chain runs from the goal back to the start, so each point is put in front of those
// already there. A planner without a result gives an empty path.
std::vector<Point> PathOf(const Planner& planner) {
  std::vector<Point> path;
  for (const Node* n = planner.result; n; n = n->parent) path.insert(path.begin(), {n->x, n->y});
  return path;
}

// Init, Start and Step; the path found, empty for none.
std::vector<Point> Search(AStarPlanner& planner, const PathRequest& r) {
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns void.
  // A true Step only says that the search is over; whether it found a path shows in the result.
  EXPECT_TRUE(planner.Init(r));
  EXPECT_TRUE(planner.Start());
  EXPECT_TRUE(planner.Step());
  return PathOf(planner);
}

// With one value everywhere, any positive value normalises to 1 + 1 = 2, so a straight step on
// such a grid costs 2 whatever the value. The width is widened first, so the product is computed
// in size_t.
Grid Uniform(int32_t width, int32_t height, double value = 1) {
  return Grid{width, height, std::vector<double>(size_t(width) * height, value)};
}

// Every node handed out sits in exactly one container, and no cell has two.
void ExpectNodesAccounted(Planner& planner) {
  // A node that left both containers without going back to the pool would make the right side
  // larger; one given back while still held would make it smaller.
  EXPECT_EQ(planner.OpenCount() + planner.ClosedCount(), planner.pool.used);
  std::set<Point> cells;
  for (uint32_t i = 0; i < planner.open.Size(); ++i)
    EXPECT_TRUE(cells.insert({planner.open.At(i)->x, planner.open.At(i)->y}).second);
  // The same set is carried on from the open list, so a cell that has one node open and another
  // closed fails here too.
  NodeHashCursor cursor(&planner.closed);
  for (Node* n = cursor.First(); n; n = cursor.Next()) EXPECT_TRUE(cells.insert({n->x, n->y}).second);
}

// ---------------------------------------------------------------------------------------
// Requests and the cost map

TEST(Planner, InitRefusesBadRequestsAndChangesNothing) {
  // On a 4 × 3 grid, x 4 and y 3 are the first coordinates outside, so the cases test the bounds
  // exactly. The oversized product is 65536 × 32769 = 2147549184, just above INT32_MAX; the two
  // negative sides multiply to a positive 2^32, which the size checks must refuse as well.
  Grid grid = Uniform(4, 3);
  struct Case {
    const char* what;
    void (*spoil)(PathRequest&);
  } cases[] = {
      {"start x left", [](PathRequest& r) { r.startX = -1; }},
      {"start x right", [](PathRequest& r) { r.startX = 4; }},
      {"start y above", [](PathRequest& r) { r.startY = -1; }},
      {"start y below", [](PathRequest& r) { r.startY = 3; }},
      {"goal x right", [](PathRequest& r) { r.goalX = 4; }},
      {"goal y below", [](PathRequest& r) { r.goalY = 3; }},
      {"goal y above", [](PathRequest& r) { r.goalY = INT32_MIN; }},
      {"start is goal", [](PathRequest& r) { r.goalX = r.startX, r.goalY = r.startY; }},
      {"width 0", [](PathRequest& r) { r.width = 0; }},
      {"height 0", [](PathRequest& r) { r.height = 0; }},
      {"negative width", [](PathRequest& r) { r.width = -4; }},
      {"product beyond 32 bits", [](PathRequest& r) { r.width = 65536, r.height = 32769; }},
      {"negative width and height", [](PathRequest& r) { r.width = -65536, r.height = -65536; }},
      {"negative pool", [](PathRequest& r) { r.poolSize = -1; }},
      {"negative open capacity", [](PathRequest& r) { r.openCapacity = -5; }},
      {"negative hash bits", [](PathRequest& r) { r.hashBits = -1; }},
      {"no grid", [](PathRequest& r) { r.grid = nullptr; }},
  };
  AStarPlanner planner;
  // A finished search gives the refusals something to damage: five steps, so six points.
  std::vector<Point> good = Search(planner, RequestFor(grid, {0, 0}, {3, 2}));
  ASSERT_EQ(good.size(), 6u);
  const float* costMap = planner.costMap;
  for (const Case& c : cases) {
    // Start and goal differ from those of the finished search, so a request copied too early would
    // show as a goal x of 2 instead of 3.
    PathRequest r = RequestFor(grid, {1, 1}, {2, 0});
    c.spoil(r);
    EXPECT_FALSE(planner.Init(r)) << c.what;
    // The same pointer shows that Init turned the request down before it reached its Reset and the
    // freeing of the old map.
    EXPECT_EQ(planner.costMap, costMap) << c.what;
    EXPECT_EQ(planner.request.goalX, 3) << c.what;
    EXPECT_EQ(planner.stepCount, 1) << c.what;
    EXPECT_EQ(PathOf(planner), good) << c.what;
  }
}

// Each open cell becomes value / maximum + 1. With maximum 4, the values 1, 2 and 4 become 1.25,
// 1.5 and 2. The test on values is made after conversion to float, so 1e-50 turns into 0 and
// blocks, while 1e-30 stays open: divided by 1e30 it underflows to 0 and costs exactly 1.
TEST(Planner, CostMapNormalisesOpenCellsAndBlocksTheRest) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<double> cells;
    std::vector<float> costs;
  } cases[] = {
      {"scaled by the maximum", {0, -3, 1, 2, 4}, {-1, -1, 1.25f, 1.5f, 2}},
      {"one open cell", {-1, 7, 0, 0, 0}, {-1, 2, -1, -1, -1}},
      {"all equal", {5, 5, 5, 5, 5}, {2, 2, 2, 2, 2}},
      {"NaN and infinities", {nan, inf, -inf, 3, 1}, {-1, -1, -1, 2, float(float(1.0f / 3.0f) + 1.0f)}},
      {"beyond float range", {1e300, 2, 2, 2, 2}, {-1, 2, 2, 2, 2}},
      {"below float range", {1e-50, 1, 1, 1, 1}, {-1, 2, 2, 2, 2}},
      {"tiny against huge", {1e-30, 1e30, 1, 1, 1}, {1, 2, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Grid grid{5, 1, c.cells};
    AStarPlanner planner;
    // Several cases have a blocked start or goal. Init accepts that, since it checks the two cells
    // only for range and for being different.
    ASSERT_TRUE(planner.Init(RequestFor(grid, {0, 0}, {4, 0}))) << c.what;
    for (size_t i = 0; i < c.costs.size(); ++i) EXPECT_EQ(planner.costMap[i], c.costs[i]) << c.what << " " << i;
  }
}

// This refusal comes late: the map is already allocated and filled with -1 when the maximum turns
// out not to be positive. The map therefore exists, but the stored request is still the empty one,
// and that is what keeps Start and Step from running.
TEST(Planner, NoOpenCellIsRefusedAndNothingCanRun) {
  for (double value : {0.0, -2.0, std::nan("")}) {
    Grid grid = Uniform(3, 3, value);
    AStarPlanner planner;
    EXPECT_FALSE(planner.Init(RequestFor(grid, {0, 0}, {2, 2}))) << value;
    EXPECT_NE(planner.costMap, nullptr);
    // Index 4 is the centre of the 3 × 3 grid.
    EXPECT_EQ(planner.costMap[4], -1.0f);
    EXPECT_FALSE(planner.Start());
    // True means that nothing is left to do, not that a path was found.
    EXPECT_TRUE(planner.Step());
    EXPECT_EQ(planner.result, nullptr);
    EXPECT_EQ(planner.idle, 1);
    EXPECT_EQ(planner.PathCost(), -1.0f);
  }
}

// A planner that never had a good Init has zero capacities and an empty request; Start must refuse
// and Step must return at once, without touching the null cost map.
TEST(Planner, StartAndStepWithoutAGoodInitDoNothing) {
  AStarPlanner fresh;
  EXPECT_EQ(fresh.idle, 1);
  EXPECT_EQ(fresh.open.capacity, 0u);
  EXPECT_EQ(fresh.closed.bits, 0);
  EXPECT_FALSE(fresh.Start());
  EXPECT_TRUE(fresh.Step());
  EXPECT_EQ(fresh.result, nullptr);
  EXPECT_EQ(fresh.PathLength(), 0);

  // A refusal for want of open cells after a finished search leaves nothing usable.
  Grid grid = Uniform(3, 3);
  AStarPlanner planner;
  Search(planner, RequestFor(grid, {0, 0}, {2, 2}));
  Grid blocked = Uniform(3, 3, 0);
  // The blocked grid passes the range checks, so Init has already dropped the old search when it
  // finds no open cell. Unlike the early refusals, this one loses the earlier path.
  EXPECT_FALSE(planner.Init(RequestFor(blocked, {0, 0}, {2, 2})));
  EXPECT_EQ(planner.result, nullptr);
  EXPECT_EQ(planner.request.width, 0);
  // The nodes of the finished search went back to the pool before the old cell table was freed.
  EXPECT_EQ(planner.pool.used, 0);
  EXPECT_FALSE(planner.Start());
  EXPECT_TRUE(planner.Step());
  EXPECT_EQ(planner.result, nullptr);
}

TEST(Planner, FreeCostMapForgetsTheRequest) {
  Grid grid = Uniform(3, 2);
  AStarPlanner planner;
  Search(planner, RequestFor(grid, {0, 0}, {2, 1}));
  // FreeCostMap does not touch the containers or the pool, so Reset goes first to give the nodes
  // back while their cells can still be cleared.
  planner.Reset();
  planner.FreeCostMap();
  EXPECT_EQ(planner.costMap, nullptr);
  EXPECT_EQ(planner.stepCount, 0);
  EXPECT_EQ(planner.request.width, 0);
  EXPECT_EQ(planner.request.grid, nullptr);
  EXPECT_FALSE(planner.Start());
  planner.FreeCostMap();  // nothing to free: nothing happens
  EXPECT_EQ(planner.costMap, nullptr);
}

// NaN fails both comparisons of the clamp, w < 0 and w <= 1, and so falls through to 1. The
// infinities take the same branches as other values outside the range.
TEST(Planner, WeightIsClampedToZeroToOne) {
  struct Case { float given, kept; } cases[] = {
      {-1, 0}, {0, 0}, {0.3f, 0.3f}, {1, 1}, {2, 1}, {std::numeric_limits<float>::infinity(), 1},
      {-std::numeric_limits<float>::infinity(), 0}, {std::nanf(""), 1},
  };
  Grid grid = Uniform(2, 2);
  for (const Case& c : cases) {
    AStarPlanner planner;
    ASSERT_TRUE(planner.Init(RequestFor(grid, {0, 0}, {1, 1}, c.given)));
    EXPECT_EQ(planner.request.weight, c.kept) << c.given;
  }
}

// Adding 1 to the bits of a positive finite float gives the next larger float, so this pins the
// constant to the last bit, where a decimal comparison could hide a difference.
TEST(Planner, DiagonalFactorIsOneUnitAboveRootTwo) {
  EXPECT_EQ(std::bit_cast<uint32_t>(kDiagonalFactor), std::bit_cast<uint32_t>(std::sqrt(2.0f)) + 1);
}

// ---------------------------------------------------------------------------------------
// Fixed cases

struct Fixture {
  // Printed on failure to tell the cases apart.
  const char* what;
  Grid grid;
  Point start, goal;
  float weight;
  // Moves come before cost, the reverse of their order in PathRequest; the initialisers of the
  // cases follow this order.
  uint8_t diagonalMoves, diagonalCost;
  std::vector<Point> path;  // empty: no path
  // Sum of the normalised costs of the cells entered, the start not counted; -1 without a path.
  float cost;
};

TEST(AStarPlanner, FixedCases) {
  // With maximum 1000, row 0 costs 2 a cell and row 1 costs 1.001. The detour costs 7 × 1.001 + 2
  // = 9.007, the straight way 6 × 2 = 12. At weight 0.61 the detour's first cell has key 0.39 ×
  // 1.001 + 0.61 × 7 ≈ 4.660, below the straight goal's 0.39 × 12 = 4.68, so the detour is still
  // explored. At 0.62 it is about 4.720 against 4.56, and the straight goal leaves the list first.
  Grid row0Dear{7, 2, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1, 1, 1, 1, 1, 1, 1}};
  std::vector<Point> around = {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {6, 0}};
  std::vector<Point> straight = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
  // Right is visited before down, so among equal keys the way along the top edge is expanded
  // first. Four steps at 2 each give the cost of 8.
  std::vector<Point> corner = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}};
  // Only two opposite corners are open. A diagonal step tests just its target cell, so it passes
  // between the two blocked ones; with the diagonal factor it costs 2 × 1.4142137.
  Grid pinched{2, 2, {1, 0, 0, 1}};
  // The blocked middle column spans the full height, and a diagonal step moves one column at most,
  // so diagonals do not get across either.
  Grid walled{3, 3, {1, 0, 1, 1, 0, 1, 1, 0, 1}};
  // A blocked start still works, because costs are tested only for cells being entered. A blocked
  // goal cannot be entered, so its search runs out of open nodes and ends without a result.
  const Fixture cases[] = {
      // The neighbour order and the tie rule pin the corner path at every weight.
      {"3x3 w0", Uniform(3, 3), {0, 0}, {2, 2}, 0, 0, 0, corner, 8},
      {"3x3 w0.5", Uniform(3, 3), {0, 0}, {2, 2}, 0.5f, 0, 0, corner, 8},
      {"3x3 w1", Uniform(3, 3), {0, 0}, {2, 2}, 1, 0, 0, corner, 8},
      {"dear row w0", row0Dear, {0, 0}, {6, 0}, 0, 0, 0, around, 9.007f},
      {"dear row w0.61", row0Dear, {0, 0}, {6, 0}, 0.61f, 0, 0, around, 9.007f},
      {"dear row w0.62", row0Dear, {0, 0}, {6, 0}, 0.62f, 0, 0, straight, 12},
      {"dear row w1", row0Dear, {0, 0}, {6, 0}, 1, 0, 0, straight, 12},
      {"blocked start", Grid{3, 1, {0, 1, 1}}, {0, 0}, {2, 0}, 0, 0, 0, {{0, 0}, {1, 0}, {2, 0}}, 4},
      {"blocked goal", Grid{3, 1, {1, 1, 0}}, {0, 0}, {2, 0}, 0, 0, 0, {}, -1},
      {"walled off", walled, {0, 0}, {2, 2}, 0.5f, 0, 0, {}, -1},
      {"walled off diagonally", walled, {0, 2}, {2, 0}, 0, 1, 1, {}, -1},
      {"past blocked sides, costed", pinched, {0, 0}, {1, 1}, 0, 1, 1, {{0, 0}, {1, 1}}, 2.8284273f},
      {"past blocked sides, flat", pinched, {0, 0}, {1, 1}, 0, 1, 0, {{0, 0}, {1, 1}}, 2},
      {"no diagonals: no way past", pinched, {0, 0}, {1, 1}, 0, 0, 0, {}, -1},
      {"neighbours", Uniform(2, 1), {1, 0}, {0, 0}, 0, 0, 0, {{1, 0}, {0, 0}}, 2},
      {"grid edge, column", Uniform(1, 5), {0, 4}, {0, 0}, 0.5f, 1, 1, {{0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}}, 8},
  };
  for (const Fixture& c : cases) {
    PathRequest r = RequestFor(c.grid, c.start, c.goal, c.weight);
    r.diagonalMoves = c.diagonalMoves;
    r.diagonalCost = c.diagonalCost;
    AStarPlanner planner;
    std::vector<Point> path = Search(planner, r);
    EXPECT_EQ(path, c.path) << c.what;
    // The expected costs are rounded decimals, so the comparison allows a few units in the last
    // place. The paths are compared exactly.
    EXPECT_FLOAT_EQ(planner.PathCost(), c.cost) << c.what;
    EXPECT_EQ(planner.PathLength(), int(c.path.size())) << c.what;
    EXPECT_EQ(planner.idle, 1) << c.what;
    // One Step runs the whole search, however many nodes it expands.
    EXPECT_EQ(planner.stepCount, 1) << c.what;
    ExpectNodesAccounted(planner);
  }
}

// ---------------------------------------------------------------------------------------
// Properties against the reference search

struct Setting {
  // The diagonal cost has an effect only when diagonal moves are on, so three of the four
  // combinations are worth testing.
  bool diagonalMoves, diagonalCost;
};

// Checks each path in two ways: that it is valid and costs what the planner says, and that this
// cost lies between the cheapest cost and the bound for the weight. The path itself is not
// compared with the reference, since several can be equally good.
TEST(AStarPlanner, PathsAgreeWithTheReferenceSearch) {
  const Point sizes[] = {{1, 2}, {2, 1}, {7, 2}, {16, 16}, {32, 32}, {64, 64}};
  const double densities[] = {0, 0.25, 0.4};
  const float weights[] = {0, 0.25f, 0.5f, 0.75f, 1};
  const Setting settings[] = {{false, false}, {true, false}, {true, true}};
  // The standard fixes this generator's sequence for a given seed. A draw added or moved changes
  // the cases that follow it.
  std::mt19937 rng(20240611);
  int found = 0, none = 0;
  for (Point size : sizes) {
    for (double density : densities) {
      Grid grid = path_oracle::RandomGrid(size.first, size.second, density, rng);
      for (int pair = 0; pair < 3; ++pair) {
        Point start{int32_t(rng() % size.first), int32_t(rng() % size.second)};
        Point goal{int32_t(rng() % size.first), int32_t(rng() % size.second)};
        // Mirrors the start through the middle of the grid. A cell is its own mirror only at the
        // centre of a grid with two odd sides.
        if (start == goal) goal = {size.first - 1 - start.first, size.second - 1 - start.second};
        if (start == goal) continue;
        for (Setting s : settings) {
          // Computed outside the weight loop, since the cheapest cost does not depend on the
          // weight.
          double cheapest = path_oracle::CheapestCost(grid, start, goal, s.diagonalMoves, s.diagonalCost);
          for (float w : weights) {
            std::string where = std::to_string(size.first) + "x" + std::to_string(size.second) + " density " +
                                std::to_string(density) + " w " + std::to_string(w) + " diagonal " +
                                std::to_string(s.diagonalMoves) + std::to_string(s.diagonalCost);
            PathRequest r = RequestFor(grid, start, goal, w);
            r.diagonalMoves = s.diagonalMoves;
            r.diagonalCost = s.diagonalCost;
            AStarPlanner planner;
            // On the very small grids all cells can come out blocked. Init refuses such a grid, so
            // there is no search to compare.
            bool anyOpen = false;
            for (double c : grid.cells) anyOpen |= c > 0;
            if (!anyOpen) {
              EXPECT_FALSE(planner.Init(r)) << where;
              continue;
            }
            std::vector<Point> path = Search(planner, r);
            ExpectNodesAccounted(planner);
            // A negative cheapest cost stands for no way to the goal, and the planner must then
            // find none at any weight.
            if (cheapest < 0) {
              EXPECT_TRUE(path.empty()) << where;
              ++none;
              continue;
            }
            ++found;
            ASSERT_FALSE(path.empty()) << where;
            // An empty string means that the path passed; otherwise the text shows up in the
            // failure message.
            EXPECT_EQ(path_oracle::CheckPath(grid, path, start, goal, s.diagonalMoves), "") << where;
            EXPECT_EQ(planner.PathLength(), int(path.size()));
            // Compared exactly, because g is a running float sum built step by step from the
            // start.
            EXPECT_EQ(planner.PathCost(), path_oracle::PathCostInFloat(grid, path, s.diagonalCost)) << where;
            double bound = path_oracle::CostBound(w, s.diagonalMoves, s.diagonalCost);
            // Allows one float epsilon, 2^-23, for each point of the path: about 1.000012 for 100
            // points. The planner adds in float, the reference cost is a double.
            double rounding = 1 + double(path.size()) * std::ldexp(1.0, -23);
            // The upper limit is checked only where the bound is positive.
            if (bound > 0) {
              EXPECT_LE(planner.PathCost(), cheapest * bound * rounding) << where;
            }
            // No valid path can cost less than the cheapest one, so anything lower beyond rounding
            // means a wrong sum.
            EXPECT_GE(planner.PathCost() * rounding, cheapest) << where;
          }
        }
      }
    }
  }
  // The table must exercise both outcomes.
  EXPECT_GT(found, 100);
  EXPECT_GT(none, 10);
}

// ---------------------------------------------------------------------------------------
// Reuse, small pools and small open lists

TEST(AStarPlanner, ResetGivesEveryNodeBackAndTheSearchRepeats) {
  std::mt19937 rng(5);
  Grid grid = path_oracle::RandomGrid(24, 24, 0.2, rng);
  AStarPlanner planner;
  PathRequest r = RequestFor(grid, {0, 0}, {23, 23}, 0.5f);
  // Opens both end cells after the request was made. The request points at these same elements, so
  // Init still sees the change.
  grid.cells[0] = grid.cells.back() = 1;
  std::vector<Point> first = Search(planner, r);
  EXPECT_GT(planner.pool.used, 0);
  EXPECT_EQ(planner.stepCount, 1);
  planner.Reset();
  EXPECT_EQ(planner.pool.used, 0);
  EXPECT_EQ(planner.OpenCount(), 0);
  EXPECT_EQ(planner.ClosedCount(), 0);
  EXPECT_EQ(planner.result, nullptr);
  // No new Init is needed: Reset empties the containers but keeps the request, the cost map and
  // the reserved memory.
  ASSERT_TRUE(planner.Start());
  EXPECT_EQ(planner.idle, 0);
  // Start sets the count back to 0, so the repeated search ends at 1 again, not at 2.
  EXPECT_EQ(planner.stepCount, 0);
  ASSERT_TRUE(planner.Step());
  EXPECT_EQ(PathOf(planner), first);
  EXPECT_EQ(planner.stepCount, 1);
}

TEST(AStarPlanner, SmallOpenListsEndTheSearchAndLeakNothing) {
  // High weights and diagonals make closed cells reopen, also while the list is full.
  std::mt19937 rng(99);
  // Capacity 1 holds the start alone; once it has left, one neighbour fits and the others are
  // dropped until that one is expanded.
  for (int32_t capacity : {1, 2, 3, 4, 8}) {
    for (float w : {0.0f, 0.5f, 0.9f, 1.0f}) {
      for (uint8_t diagonal : {0, 1}) {
        for (int trial = 0; trial < 4; ++trial) {
          Grid grid = path_oracle::RandomGrid(16, 16, 0.15, rng);
          PathRequest r = RequestFor(grid, {0, 0}, {15, 15}, w);
          r.openCapacity = capacity;
          r.diagonalMoves = diagonal;
          AStarPlanner planner;
          std::vector<Point> path = Search(planner, r);
          std::string where = std::to_string(capacity) + " w " + std::to_string(w) + " diagonal " +
                              std::to_string(diagonal) + " trial " + std::to_string(trial);
          ExpectNodesAccounted(planner);
          // No path is a valid outcome here, because dropped nodes can cut off the goal. A path
          // that is found must still be a real one.
          if (!path.empty()) {
            EXPECT_EQ(path_oracle::CheckPath(grid, path, {0, 0}, {15, 15}, diagonal), "") << where;
          }
          planner.Reset();
          EXPECT_EQ(planner.pool.used, 0) << where;
          ASSERT_TRUE(planner.Start());
          ASSERT_TRUE(planner.Step());
          // Which nodes are dropped depends only on the order of the search, so the second run
          // must drop the same ones and end with the same path.
          EXPECT_EQ(PathOf(planner), path) << where;
          ExpectNodesAccounted(planner);
        }
      }
    }
  }
}

TEST(AStarPlanner, ASpentPoolEndsWithoutAResult) {
  Grid grid = Uniform(8, 8);
  // The start takes the first node. With a pool of 1 the search therefore ends at the first
  // neighbour, with the start in the closed set and nothing open.
  for (int32_t poolSize : {1, 2, 3, 10}) {
    PathRequest r = RequestFor(grid, {0, 0}, {7, 7}, 0);
    r.poolSize = poolSize;
    AStarPlanner planner;
    ASSERT_TRUE(planner.Init(r));
    ASSERT_TRUE(planner.Start());
    EXPECT_TRUE(planner.Step());
    EXPECT_EQ(planner.result, nullptr) << poolSize;
    EXPECT_EQ(planner.idle, 1);
    // The search gives up only when a node is asked for and none is left, so at that moment the
    // whole pool is handed out.
    EXPECT_EQ(planner.pool.used, poolSize);
    ExpectNodesAccounted(planner);
    planner.Reset();
    EXPECT_EQ(planner.pool.used, 0);
  }
  // A pool of exactly the reachable cells is enough.
  PathRequest r = RequestFor(grid, {0, 0}, {7, 7}, 0);
  // At weight 0 the far corner is the costliest cell and leaves the open list last, when all 8 × 8
  // = 64 cells have nodes. One node fewer would not do.
  r.poolSize = 64;
  AStarPlanner planner;
  // Seven steps right and seven down, plus the start.
  EXPECT_EQ(Search(planner, r).size(), 15u);
}

TEST(AStarPlanner, EqualKeysLeaveFirstInFirstOut) {
  // From the middle of an open 3 × 3 grid at w 0 all four neighbours have the same key;
  // they are expanded in the order they were reached: up, right, left, down.
  Grid grid = Uniform(3, 3);
  // The corner can be entered from (1,0) and from (0,1), at a cost of 4 either way. The first to
  // reach it becomes its parent; the second is not strictly cheaper and changes nothing. The path
  // so shows which one was expanded first.
  PathRequest r = RequestFor(grid, {1, 1}, {0, 0}, 0);
  AStarPlanner planner;
  ASSERT_TRUE(planner.Init(r));
  ASSERT_TRUE(planner.Start());
  ASSERT_TRUE(planner.Step());
  // (1,0) went first, so the goal is reached through it.
  EXPECT_EQ(PathOf(planner), (std::vector<Point>{{1, 1}, {1, 0}, {0, 0}}));
  r.goalX = 2;
  r.goalY = 2;
  // Init on a planner that still holds a finished search: it gives the old nodes back itself, so
  // no Reset is needed in between.
  ASSERT_TRUE(planner.Init(r));
  ASSERT_TRUE(planner.Start());
  ASSERT_TRUE(planner.Step());
  // (2,1) before (1,2): right was reached before down.
  EXPECT_EQ(PathOf(planner), (std::vector<Point>{{1, 1}, {2, 1}, {2, 2}}));
}

TEST(AStarPlanner, AnyHashBitsGiveTheSamePath) {
  // The bucket count changes only the chains, never the search; reopening included.
  std::mt19937 rng(8);
  Grid grid = path_oracle::RandomGrid(20, 20, 0.2, rng);
  grid.cells[0] = grid.cells.back() = 1;
  // A high weight together with diagonal moves brings reopening into play, where a node has to be
  // found in its chain and unlinked.
  PathRequest r = RequestFor(grid, {0, 0}, {19, 19}, 0.9f);
  r.diagonalMoves = 1;
  AStarPlanner reference;
  std::vector<Point> want = Search(reference, r);
  ASSERT_FALSE(want.empty());
  // Odd counts are rounded down to even: 3 asks for 8 buckets and gets 4. With 0 bits there is one
  // bucket, and the whole closed set hangs in a single chain.
  struct Case { int32_t asked, bits; } cases[] = {{0, 0}, {1, 0}, {3, 2}, {9, 8}, {12, 12}};
  for (const Case& c : cases) {
    r.hashBits = c.asked;
    AStarPlanner planner;
    EXPECT_EQ(Search(planner, r), want) << c.asked;
    EXPECT_EQ(planner.closed.bits, c.bits) << c.asked;
    // Equal closed counts catch a search that reaches the same path after different work.
    EXPECT_EQ(planner.ClosedCount(), reference.ClosedCount()) << c.asked;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Searches pinned node for node

// What a finished search holds: per open and closed node its cell, g, f and the cell it
// was reached from, sorted.
struct NodeState {
  int32_t x, y;
  float g, f;
  // Both -1 for the start node, which has no parent; no cell has these coordinates.
  int32_t fromX, fromY;
  // Compares the members in their order of declaration, so sorting goes by cell first. Defaulting
  // it also supplies the == that the vector comparisons need.
  auto operator<=>(const NodeState&) const = default;
};

// Takes a snapshot by value, so it stays usable after the planner is reset and can be compared
// between planners with different containers.
std::vector<NodeState> Held(Planner& planner, bool open) {
  std::vector<NodeState> out;
  auto add = [&out](const Node* n) {
    out.push_back({n->x, n->y, n->g, n->f, n->parent ? n->parent->x : -1, n->parent ? n->parent->y : -1});
  };
  if (open) {
    for (uint32_t i = 0; i < planner.open.Size(); ++i) add(planner.open.At(i));
  } else {
    NodeHashCursor cursor(&planner.closed);
    for (Node* n = cursor.First(); n; n = cursor.Next()) add(n);
  }
  // A heap and a sorted list hold the same nodes in different positions, so the order is removed
  // before comparing.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AStarPlanner, SearchesAsTheSortedListDidNodeForNode) {
  // Every setting on random grids, small open lists and pools included: the same path,
  // cost and nodes as the search that kept its open list sorted.
  const Point sizes[] = {{1, 2}, {5, 7}, {16, 16}, {40, 24}};
  const float weights[] = {0, 0.3f, 0.5f, 0.75f, 0.9f, 1};
  const Setting settings[] = {{false, false}, {true, false}, {true, true}};
  // 0 stands for width × height. The others are small enough to drop nodes on the larger grids,
  // where both planners have to drop the same ones.
  const int32_t capacities[] = {0, 1, 3, 17};
  // 5 and 60 run out on the larger grids, so the state left by a search that broke off is compared
  // too.
  const int32_t pools[] = {0, 5, 60};
  std::mt19937 rng(7101);
  int found = 0;
  for (Point size : sizes) {
    for (double density : {0.0, 0.3}) {
      Grid grid = path_oracle::RandomGrid(size.first, size.second, density, rng);
      Point start{int32_t(rng() % size.first), int32_t(rng() % size.second)};
      Point goal{size.first - 1 - start.first, size.second - 1 - start.second};
      // On the 5 × 7 grid the centre (2,3) is its own mirror; the corner then serves as the goal.
      if (start == goal) goal = {0, 0};
      if (start == goal) continue;
      for (Setting s : settings)
        for (float w : weights)
          for (int32_t capacity : capacities)
            for (int32_t poolSize : pools) {
              std::string where = std::to_string(size.first) + "x" + std::to_string(size.second) + " density " +
                                  std::to_string(density) + " w " + std::to_string(w) + " diagonal " +
                                  std::to_string(s.diagonalMoves) + std::to_string(s.diagonalCost) + " open " +
                                  std::to_string(capacity) + " pool " + std::to_string(poolSize);
              PathRequest r = RequestFor(grid, start, goal, w);
              r.diagonalMoves = s.diagonalMoves;
              r.diagonalCost = s.diagonalCost;
              r.openCapacity = capacity;
              r.poolSize = poolSize;
              AStarPlanner planner;
              SortedListPlanner reference;
              // The two planners must also agree on what they refuse, such as a grid without an
              // open cell.
              if (!reference.Init(r)) {
                EXPECT_FALSE(planner.Init(r)) << where;
                continue;
              }
              ASSERT_TRUE(reference.Start() && reference.Step()) << where;
              std::vector<Point> path = Search(planner, r);
              // Stops the test at the first differing path, since the comparisons after it would
              // only repeat the failure.
              ASSERT_EQ(path, PathOf(reference)) << where;
              found += !path.empty();
              // Compared as bits, so not even a difference in the last place is let through.
              EXPECT_EQ(std::bit_cast<uint32_t>(planner.PathCost()), std::bit_cast<uint32_t>(reference.PathCost()))
                  << where;
              EXPECT_EQ(planner.pool.used, reference.pool.used) << where;
              // Includes g, f and the parent's cell. A different tie-break that happens to give
              // the same path still shows here.
              EXPECT_EQ(Held(planner, true), Held(reference, true)) << where;
              EXPECT_EQ(Held(planner, false), Held(reference, false)) << where;
              ExpectNodesAccounted(planner);
              // Reset and the same search again, on both.
              planner.Reset();
              reference.Reset();
              EXPECT_EQ(planner.pool.used, 0) << where;
              ASSERT_TRUE(planner.Start() && planner.Step()) << where;
              ASSERT_TRUE(reference.Start() && reference.Step()) << where;
              EXPECT_EQ(PathOf(planner), PathOf(reference)) << where;
            }
    }
  }
  // Guards against a set of cases in which hardly any search finds a path and the comparisons
  // would prove little.
  EXPECT_GT(found, 300);
}

// FNV-1a over the path's points and the cost's bits.
uint64_t Digest(const std::vector<Point>& path, float cost) {
  // The 64-bit starting value of FNV-1a; the multiplication below wraps modulo 2^64, as unsigned
  // arithmetic does.
  uint64_t h = 0xCBF29CE484222325u;
  auto mix = [&h](uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      // Takes the bytes by shifting, lowest first, so the digest does not depend on the machine's
      // byte order.
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001B3u;
    }
  };
  for (const Point& p : path) {
    mix(uint32_t(p.first));
    mix(uint32_t(p.second));
  }
  // Without a path only the bits of -1 are mixed in, which is why all pins with 0 points share one
  // digest.
  mix(std::bit_cast<uint32_t>(cost));
  return h;
}

// Pins path, cost and the amount of work for set terrains. The digest covers path and cost; the
// closed and open counts catch a change in the order of expansion that leaves the path alone.
TEST(AStarPlanner, TerrainSearchesArePinned) {
  using path_oracle::Terrain;
  const Terrain kU = Terrain::kUniform, kB = Terrain::kBlocked, kM = Terrain::kMaze;
  const Point kFar = {-1, -1};  // the reachable cell farthest from the start
  // An example is the uniform grid of side 16 at weight 1. The search runs straight along the top
  // edge and down the right side: 15 + 15 steps and the start make 31 points, all of them closed.
  // The cells beside that way stay open, 15 below the top row and 14 left of the right column,
  // with (14,1) counted in both: 28.
  struct Pin {
    Terrain terrain;
    int32_t n;
    float weight;
    Point start, goal;
    uint8_t diagonalMoves, diagonalCost;
    // 0 again means room for the whole grid.
    int32_t poolSize, openCapacity;
    bool walled;  // the goal's four neighbours blocked
    // Recorded:
    int32_t points, closed, open;
    uint64_t digest;
  } pins[] = {
      {kU, 16, 0.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 31, 256, 0, 0x5248F5832193CF54u},
      {kU, 16, 0.50f, {0, 0}, kFar, 0, 0, 0, 0, false, 31, 256, 0, 0x5248F5832193CF54u},
      {kU, 16, 1.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 31, 31, 28, 0x5248F5832193CF54u},
      {kU, 64, 0.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 127, 4096, 0, 0xEAA0207553FEDBB3u},
      {kU, 64, 0.50f, {0, 0}, kFar, 0, 0, 0, 0, false, 127, 4096, 0, 0xEAA0207553FEDBB3u},
      {kU, 64, 1.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 127, 127, 124, 0xEAA0207553FEDBB3u},
      {kU, 256, 0.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 511, 65536, 0, 0x7C90C1389E442BB1u},
      {kU, 256, 0.50f, {0, 0}, kFar, 0, 0, 0, 0, false, 511, 65536, 0, 0x7C90C1389E442BB1u},
      {kU, 256, 1.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 511, 511, 508, 0x7C90C1389E442BB1u},
      {kB, 16, 0.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 2, 3, 0, 0x510D00946EC72F7Au},
      {kB, 16, 0.50f, {0, 0}, kFar, 0, 0, 0, 0, false, 2, 2, 1, 0x510D00946EC72F7Au},
      {kB, 16, 1.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 2, 2, 1, 0x510D00946EC72F7Au},
      {kB, 64, 0.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 127, 3025, 0, 0xD580DF27BA29BC9Bu},
      {kB, 64, 0.50f, {0, 0}, kFar, 0, 0, 0, 0, false, 127, 2801, 49, 0xD580DF27BA29BC9Bu},
      {kB, 64, 1.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 143, 180, 117, 0x6A2A7DB95C12B501u},
      {kB, 256, 0.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 511, 48693, 1, 0xF73B5FED8E61D1A9u},
      {kB, 256, 0.50f, {0, 0}, kFar, 0, 0, 0, 0, false, 511, 48043, 92, 0xF73B5FED8E61D1A9u},
      {kB, 256, 1.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 619, 776, 537, 0x5ECA64E018A737F5u},
      {kM, 16, 0.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 91, 127, 0, 0xDB07019087D9F239u},
      {kM, 16, 0.50f, {0, 0}, kFar, 0, 0, 0, 0, false, 91, 124, 2, 0xDB07019087D9F239u},
      {kM, 16, 1.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 91, 93, 6, 0xDB07019087D9F239u},
      {kM, 64, 0.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 965, 2047, 0, 0xD730E5A416935D6Eu},
      {kM, 64, 0.50f, {0, 0}, kFar, 0, 0, 0, 0, false, 965, 2039, 3, 0xD730E5A416935D6Eu},
      {kM, 64, 1.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 965, 1336, 15, 0xD730E5A416935D6Eu},
      {kM, 256, 0.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 10959, 32766, 1, 0x79B8C7CCD99F7F95u},
      {kM, 256, 0.50f, {0, 0}, kFar, 0, 0, 0, 0, false, 10959, 32666, 4, 0x79B8C7CCD99F7F95u},
      {kM, 256, 1.00f, {0, 0}, kFar, 0, 0, 0, 0, false, 10959, 18741, 52, 0x79B8C7CCD99F7F95u},
      {kU, 64, 0.00f, {0, 0}, kFar, 1, 1, 0, 0, false, 64, 4096, 0, 0x165F448D03866FA9u},
      {kU, 64, 0.00f, {0, 0}, kFar, 1, 0, 0, 0, false, 64, 4096, 0, 0x818CF27070CA6E93u},
      {kU, 64, 0.50f, {0, 0}, kFar, 1, 1, 0, 0, false, 64, 3340, 146, 0x165F448D03866FA9u},
      {kU, 64, 0.50f, {0, 0}, kFar, 1, 0, 0, 0, false, 64, 64, 250, 0x818CF27070CA6E93u},
      {kU, 64, 0.75f, {0, 0}, kFar, 1, 1, 0, 0, false, 64, 64, 250, 0x165F448D03866FA9u},
      {kU, 64, 0.75f, {0, 0}, kFar, 1, 0, 0, 0, false, 64, 64, 250, 0x818CF27070CA6E93u},
      {kU, 64, 1.00f, {0, 0}, kFar, 1, 1, 0, 0, false, 64, 64, 250, 0x165F448D03866FA9u},
      {kU, 64, 1.00f, {0, 0}, kFar, 1, 0, 0, 0, false, 64, 64, 250, 0x818CF27070CA6E93u},
      {kB, 64, 0.00f, {0, 0}, kFar, 1, 1, 0, 0, false, 73, 3060, 0, 0x57586574AE183A17u},
      {kB, 64, 0.00f, {0, 0}, kFar, 1, 0, 0, 0, false, 72, 3058, 2, 0x1EF5E33C3B591E94u},
      {kB, 64, 0.50f, {0, 0}, kFar, 1, 1, 0, 0, false, 73, 382, 173, 0x57586574AE183A17u},
      {kB, 64, 0.50f, {0, 0}, kFar, 1, 0, 0, 0, false, 74, 86, 166, 0xD68A577FD147EF63u},
      {kB, 64, 0.75f, {0, 0}, kFar, 1, 1, 0, 0, false, 80, 81, 159, 0xB3F0163089B6CA7Du},
      {kB, 64, 0.75f, {0, 0}, kFar, 1, 0, 0, 0, false, 80, 81, 159, 0x4FCE68AA122EB532u},
      {kB, 64, 1.00f, {0, 0}, kFar, 1, 1, 0, 0, false, 83, 85, 159, 0x7B0C0E764697AA5Eu},
      {kB, 64, 1.00f, {0, 0}, kFar, 1, 0, 0, 0, false, 83, 85, 159, 0xCC6AA39516DE95DFu},
      {kM, 64, 0.00f, {0, 0}, kFar, 1, 1, 0, 0, false, 665, 2047, 0, 0x73AA9BB15768D5EAu},
      {kM, 64, 0.00f, {0, 0}, kFar, 1, 0, 0, 0, false, 665, 2047, 0, 0xF6BA40F4DD30E54Bu},
      {kM, 64, 0.50f, {0, 0}, kFar, 1, 1, 0, 0, false, 665, 2039, 3, 0x73AA9BB15768D5EAu},
      {kM, 64, 0.50f, {0, 0}, kFar, 1, 0, 0, 0, false, 665, 2039, 3, 0x509122E95F95FA63u},
      {kM, 64, 0.75f, {0, 0}, kFar, 1, 1, 0, 0, false, 665, 1999, 14, 0x73AA9BB15768D5EAu},
      {kM, 64, 0.75f, {0, 0}, kFar, 1, 0, 0, 0, false, 665, 1994, 17, 0x509122E95F95FA63u},
      {kM, 64, 1.00f, {0, 0}, kFar, 1, 1, 0, 0, false, 665, 1296, 60, 0xDDBFE23F878F9722u},
      {kM, 64, 1.00f, {0, 0}, kFar, 1, 0, 0, 0, false, 665, 1296, 60, 0x509122E95F95FA63u},
      {kU, 256, 0.00f, {255, 0}, {0, 255}, 0, 0, 0, 0, false, 511, 65536, 0, 0xD382AD1336D33676u},
      {kU, 256, 0.50f, {255, 0}, {0, 255}, 0, 0, 0, 0, false, 511, 65536, 0, 0xD382AD1336D33676u},
      {kU, 256, 0.90f, {255, 0}, {0, 255}, 0, 0, 0, 0, false, 511, 511, 508, 0xD382AD1336D33676u},
      {kU, 256, 1.00f, {255, 0}, {0, 255}, 0, 0, 0, 0, false, 511, 511, 508, 0xD382AD1336D33676u},
      {kB, 256, 0.00f, {255, 0}, {0, 255}, 0, 0, 0, 0, false, 511, 48694, 0, 0xF92748EF8453E7FFu},
      {kB, 256, 0.50f, {255, 0}, {0, 255}, 0, 0, 0, 0, false, 511, 48504, 33, 0xF92748EF8453E7FFu},
      {kB, 256, 0.90f, {255, 0}, {0, 255}, 0, 0, 0, 0, false, 527, 587, 517, 0x0290E0E6868189E7u},
      {kB, 256, 1.00f, {255, 0}, {0, 255}, 0, 0, 0, 0, false, 621, 818, 530, 0xFF4E3DA2F4B91A86u},
      {kU, 256, 0.50f, {0, 0}, {200, 200}, 0, 0, 0, 0, true, 0, 65531, 0, 0x4B72C77F9C5D0918u},
      {kB, 256, 0.50f, {0, 0}, {200, 200}, 0, 0, 0, 0, true, 0, 48690, 0, 0x4B72C77F9C5D0918u},
      {kM, 64, 0.50f, {0, 0}, {1, 1}, 0, 0, 0, 0, false, 0, 2047, 0, 0x4B72C77F9C5D0918u},
      {kU, 64, 0.00f, {0, 0}, kFar, 0, 0, 1000, 0, false, 0, 956, 44, 0x4B72C77F9C5D0918u},
      {kU, 64, 0.00f, {0, 0}, kFar, 1, 1, 0, 7, false, 593, 4093, 0, 0x4BE0C3F6CD20021Bu},
      {kU, 64, 0.90f, {0, 0}, kFar, 1, 1, 0, 7, false, 0, 4037, 0, 0x4B72C77F9C5D0918u},
      {kB, 64, 0.00f, {0, 0}, kFar, 0, 0, 1000, 0, false, 0, 960, 40, 0x4B72C77F9C5D0918u},
      {kB, 64, 0.00f, {0, 0}, kFar, 1, 1, 0, 7, false, 367, 2448, 4, 0x740D57CA6E7795D5u},
      {kB, 64, 0.90f, {0, 0}, kFar, 1, 1, 0, 7, false, 0, 975, 0, 0x4B72C77F9C5D0918u},
  };
  for (const Pin& p : pins) {
    Grid grid = path_oracle::TerrainGrid(p.terrain, p.n);
    // The farthest cell is worked out on the grid before walls are added.
    Point goal = p.goal == kFar ? path_oracle::FarthestReachable(grid, p.start) : p.goal;
    // The neighbours are indexed without a range check, so a walled goal must not touch the edge;
    // (200,200) on a side of 256 does not. On the uniform grid the search then closes all it can
    // reach: 65536 cells less four walls and the goal, 65531.
    if (p.walled)
      for (Point wall : {Point{-1, 0}, Point{1, 0}, Point{0, -1}, Point{0, 1}})
        grid.cells[goal.first + wall.first + size_t(goal.second + wall.second) * p.n] = 0;
    PathRequest r = RequestFor(grid, p.start, goal, p.weight);
    r.diagonalMoves = p.diagonalMoves;
    r.diagonalCost = p.diagonalCost;
    r.poolSize = p.poolSize;
    r.openCapacity = p.openCapacity;
    AStarPlanner planner;
    std::vector<Point> path = Search(planner, r);
    // The letter is picked by the terrain's numeric value, so the string has to follow the order
    // of the enumerators.
    std::string where = std::string(1, "UBM"[int(p.terrain)]) + std::to_string(p.n) + " w " + std::to_string(p.weight) +
                        " diagonal " + std::to_string(p.diagonalMoves) + std::to_string(p.diagonalCost) + " pool " +
                        std::to_string(p.poolSize) + " open " + std::to_string(p.openCapacity);
    EXPECT_EQ(int(path.size()), p.points) << where;
    // For the pins with a pool of 1000, closed and open add up to the pool: 956 + 44 on the
    // uniform grid, 960 + 40 on the blocked one.
    EXPECT_EQ(planner.ClosedCount(), p.closed) << where;
    EXPECT_EQ(planner.OpenCount(), p.open) << where;
    EXPECT_EQ(Digest(path, planner.PathCost()), p.digest) << where;
    ExpectNodesAccounted(planner);
    // The command's call takes only cells, weight, start and goal, so just the pins that leave the
    // other settings at 0 can be compared with it.
    if (!p.diagonalMoves && !p.poolSize && !p.openCapacity) {
      // The command gives the same path.
      NumberArray cells;
      DimNumberArray(cells, p.n, p.n);
      // Copied in the same flat order, x fastest, and after the walls were set, so both searches
      // see the same grid.
      for (size_t i = 0; i < grid.cells.size(); ++i) cells.data[i] = grid.cells[i];
      IntArray points;
      EXPECT_EQ(FindPathOnGrid(cells, points, p.weight, p.start.first, p.start.second, goal.first, goal.second),
                p.points) << where;
      // Stops at the shorter of the two, so a wrong count, already reported above, does not lead
      // to a read past either end. Column 0 of a row holds x, column 1 y.
      for (int32_t i = 0; i < points.dim1 && i < int32_t(path.size()); ++i)
        ASSERT_EQ((Point{IntArrayAt(points, i, 0, 0, 0), IntArrayAt(points, i, 1, 0, 0)}), path[size_t(i)]) << where;
    }
  }
}
