/*
 * Tests the three forms of the path command against each other, against the planner run directly
 * and against separate oracles: a path checker, a Dijkstra search and, where it is installed,
 * networkx. Test grids are plain row-major vectors that are copied into engine arrays, so the same
 * cells can feed the double and the integer form. Path arrays are filled with marks beforehand
 * where a test must tell an untouched array from an emptied one.
 */
#include "pathfinding/path_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pathfinding/grid_planner.h"
#include "pathfinding/path_oracle_testsupport.h"
#include "runtime/program_calls.h"

namespace {

using path_oracle::Grid;
using path_oracle::Point;

// Array element (x, y) takes cell x + y * width; size_t keeps that product from overflowing
// int32_t.
NumberArray NumberGrid(const Grid& grid) {
  NumberArray a;
  DimNumberArray(a, grid.width, grid.height);
  for (int32_t y = 0; y < grid.height; ++y)
    for (int32_t x = 0; x < grid.width; ++x) IntArrayAt(a, x, y, 0, 0) = grid.cells[x + size_t(y) * grid.width];
  return a;
}

// The cast drops fractions, so 0.5 would turn into a blocked 0, and it is undefined for NaN or
// values beyond int32_t. Use it for grids of whole numbers.
IntArray IntGrid(const Grid& grid) {
  IntArray a;
  DimIntArray(a, grid.width, grid.height);
  for (int32_t y = 0; y < grid.height; ++y)
    for (int32_t x = 0; x < grid.width; ++x)
      IntArrayAt(a, x, y, 0, 0) = int32_t(grid.cells[x + size_t(y) * grid.width]);
  return a;
}

// Serves both path types. Going back from double to int32_t is exact, because the coordinates
// began as int32_t.
template <typename T>
std::vector<Point> Points(const EngineArray<T>& path) {
  std::vector<Point> out;
  for (int32_t i = 0; i < path.dim1; ++i)
    out.push_back({int32_t(IntArrayAt(path, i, 0, 0, 0)), int32_t(IntArrayAt(path, i, 1, 0, 0))});
  return out;
}

Grid Uniform(int32_t width, int32_t height, double value = 1) {
  return Grid{width, height, std::vector<double>(size_t(width) * height, value)};
}

// A path array filled with something the command must not touch when it refuses.
void Mark(IntArray& path) {
  DimIntArray(path, 3, 2);
  for (int32_t i = 0; i < 3; ++i) IntArrayAt(path, i, 0, 0, 0) = IntArrayAt(path, i, 1, 0, 0) = 40 + i;
}
void Mark(NumberArray& path) {
  DimNumberArray(path, 3, 2);
  for (int32_t i = 0; i < 3; ++i) IntArrayAt(path, i, 0, 0, 0) = IntArrayAt(path, i, 1, 0, 0) = 40 + i;
}

// What Points returns for a marked array. Equality therefore shows that neither the number of rows
// nor a coordinate was changed.
const std::vector<Point> kMarked = {{40, 40}, {41, 41}, {42, 42}};

// ---------------------------------------------------------------------------------------

TEST(FindPath, NeighboursGiveTwoPointsStartFirst) {
  Grid grid = Uniform(3, 3);
  NumberArray cells = NumberGrid(grid);
  IntArray path;
  EXPECT_EQ(FindPathOnGrid(cells, path, 0.5, 2, 1, 2, 2), 2);
  EXPECT_EQ(path.dim1, 2);
  EXPECT_EQ(path.dim2, 2);
  EXPECT_EQ(Points(path), (std::vector<Point>{{2, 1}, {2, 2}}));
}

TEST(FindPath, RefusalsLeaveThePathOrEmptyItAsEachFormSays) {
  Grid grid = Uniform(4, 3);
  Grid blocked = Uniform(4, 3, -5);
  struct Case {
    const char* what;
    const Grid* grid;
    int32_t sx, sy, gx, gy;
  } cases[] = {
      {"start left of the grid", &grid, -1, 0, 3, 2},
      {"start below the grid", &grid, 0, 3, 3, 2},
      {"goal right of the grid", &grid, 0, 0, 4, 2},
      {"goal far outside", &grid, 0, 0, INT32_MAX, INT32_MIN},
      {"start is goal", &grid, 2, 1, 2, 1},
      {"no open cell", &blocked, 0, 0, 3, 2},
  };
  for (const Case& c : cases) {
    NumberArray numbers = NumberGrid(*c.grid);
    IntArray ints = IntGrid(*c.grid);
    LastErrorCode = 3;  // the commands report nothing
    IntArray a, b;
    NumberArray n;
    Mark(a);
    Mark(b);
    Mark(n);
    EXPECT_EQ(FindPathOnGrid(numbers, a, 0, c.sx, c.sy, c.gx, c.gy), 0) << c.what;
    EXPECT_EQ(FindPathIntGrid(ints, b, 0, c.sx, c.sy, c.gx, c.gy), 0) << c.what;
    EXPECT_EQ(FindPathNumbers(numbers, n, 0, c.sx, c.sy, c.gx, c.gy), 0) << c.what;
    EXPECT_EQ(Points(a), kMarked) << c.what;
    EXPECT_EQ(Points(b), kMarked) << c.what;
    // FindPathNumbers takes its row count from a temporary that was never dimensioned, so it ends
    // with 0 rows but still 2 columns.
    EXPECT_EQ(n.dim1, 0) << c.what;
    EXPECT_EQ(n.dim2, 2) << c.what;
    EXPECT_EQ(LastErrorCode, 3) << c.what;
  }
  LastErrorCode = 0;
}

TEST(FindPath, NoPathEmptiesThePathInAllThreeForms) {
  // In the first grid the 0 lies on the goal (2, 0); in the second, column 1 is closed in both
  // rows. Both requests are accepted, so the search runs and comes back without a path, which is a
  // different case from a refusal.
  Grid goalBlocked{3, 2, {1, 1, 0, 1, 1, 1}};
  Grid cutOff{3, 2, {1, 0, 1, 1, 0, 1}};
  for (const Grid* grid : {&goalBlocked, &cutOff}) {
    NumberArray numbers = NumberGrid(*grid);
    IntArray ints = IntGrid(*grid);
    IntArray a, b;
    NumberArray n;
    Mark(a);
    Mark(b);
    Mark(n);
    EXPECT_EQ(FindPathOnGrid(numbers, a, 0, 0, 0, 2, 0), 0);
    EXPECT_EQ(FindPathIntGrid(ints, b, 0, 0, 0, 2, 0), 0);
    EXPECT_EQ(FindPathNumbers(numbers, n, 0, 0, 0, 2, 0), 0);
    for (const IntArray* p : {&a, &b}) {
      EXPECT_EQ(p->dim1, 0);
      // Here the command dimensions the array 0 by 0, unlike the number form with its 2 columns.
      EXPECT_EQ(p->dim2, 0);
      EXPECT_EQ(p->count, 0);
    }
    EXPECT_EQ(n.dim1, 0);
    EXPECT_EQ(n.count, 0);
  }
}

TEST(FindPath, ABlockedStartStillFindsItsWay) {
  // A step is judged by the cell it enters, and the start is not entered, so its value of -7 does
  // not matter.
  NumberArray cells = NumberGrid(Grid{3, 1, {-7, 1, 1}});
  IntArray path;
  EXPECT_EQ(FindPathOnGrid(cells, path, 0, 0, 0, 2, 0), 3);
  EXPECT_EQ(Points(path), (std::vector<Point>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(FindPath, OneDimensionalGridsHaveNoHeight) {
  NumberArray numbers;
  // With one dimension the height is 0, so even (0, 0) lies outside the grid and the request is
  // refused.
  DimNumberArray(numbers, 5);
  IntArray ints;
  DimIntArray(ints, 5);
  for (int32_t i = 0; i < 5; ++i) NumberArrayAt(numbers, i) = NumberArrayAt(ints, i) = 1;
  IntArray a, b;
  Mark(a);
  Mark(b);
  EXPECT_EQ(FindPathOnGrid(numbers, a, 0, 0, 0, 4, 0), 0);
  EXPECT_EQ(FindPathIntGrid(ints, b, 0, 0, 0, 4, 0), 0);
  EXPECT_EQ(Points(a), kMarked);
  EXPECT_EQ(Points(b), kMarked);
  NumberArray none;
  EXPECT_EQ(FindPathOnGrid(none, a, 0, 0, 0, 0, 0), 0);
}

TEST(FindPath, WeightsOutsideTheRangeActAsTheirClamp) {
  // Weight ≤ 0.61 goes round the dear row, ≥ 0.62 straight through it.
  Grid grid{7, 2, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1, 1, 1, 1, 1, 1, 1}};
  NumberArray cells = NumberGrid(grid);
  auto pathAt = [&](double w) {
    IntArray path;
    FindPathOnGrid(cells, path, w, 0, 0, 6, 0);
    return Points(path);
  };
  std::vector<Point> greedy = pathAt(1), uniform = pathAt(0);
  // Straight along the dear row is 7 points; down, along the cheap row and up again is 1 + 7 + 1 =
  // 9. After normalising, a dear cell costs 2 and a cheap one 1.001, so the straight way costs 6 *
  // 2 = 12 and the detour 7 * 1.001 + 2 = 9.007.
  ASSERT_EQ(greedy.size(), 7u);
  ASSERT_EQ(uniform.size(), 9u);
  struct Case { double weight; const std::vector<Point>* path; } cases[] = {
      {std::nan(""), &greedy}, {2, &greedy}, {std::numeric_limits<double>::infinity(), &greedy}, {1e300, &greedy},
      {-1, &uniform}, {-std::numeric_limits<double>::infinity(), &uniform}, {0.61, &uniform}, {0.62, &greedy},
  };
  for (const Case& c : cases) EXPECT_EQ(pathAt(c.weight), *c.path) << c.weight;
}

TEST(FindPath, TheThreeFormsAgreeWithThePlanner) {
  std::mt19937 rng(31337);
  for (int trial = 0; trial < 40; ++trial) {
    int32_t w = int32_t(rng() % 20) + 1, h = int32_t(rng() % 20) + 2;
    Grid grid = path_oracle::RandomGrid(w, h, 0.25, rng);
    Point start{int32_t(rng() % w), int32_t(rng() % h)}, goal{int32_t(rng() % w), int32_t(rng() % h)};
    // A start equal to the goal is refused by the command, so it says nothing about agreement.
    if (start == goal) continue;
    // Gives 0, 0.25, 0.5, 0.75 or 1. A float holds these exactly, so the narrowing in the command
    // and the one below yield the same weight.
    double weight = (rng() % 5) / 4.0;
    NumberArray numbers = NumberGrid(grid);
    IntArray ints = IntGrid(grid);
    IntArray a, b;
    NumberArray n;
    int32_t count = FindPathOnGrid(numbers, a, weight, start.first, start.second, goal.first, goal.second);
    EXPECT_EQ(FindPathIntGrid(ints, b, weight, start.first, start.second, goal.first, goal.second), count);
    EXPECT_EQ(FindPathNumbers(numbers, n, weight, start.first, start.second, goal.first, goal.second), count);
    EXPECT_EQ(a.dim1, count);
    EXPECT_EQ(Points(b), Points(a));
    EXPECT_EQ(Points(n), Points(a));
    // The planner itself, with the command's request.
    PathRequest r;
    r.startX = start.first, r.startY = start.second, r.goalX = goal.first, r.goalY = goal.second;
    r.diagonalCost = 1, r.hashBits = 8, r.weight = float(weight), r.width = w, r.height = h;
    r.grid = grid.cells.data();
    AStarPlanner planner;
    if (!planner.Init(r)) {
      EXPECT_EQ(count, 0);
      continue;
    }
    planner.Start();
    planner.Step();
    EXPECT_EQ(count, planner.PathLength());
    if (count > 0) {
      EXPECT_EQ(path_oracle::CheckPath(grid, Points(a), start, goal, false), "");
      // Exact equality is meant: both sides add the same float costs in the same order, from the
      // start on.
      EXPECT_EQ(planner.PathCost(), path_oracle::PathCostInFloat(grid, Points(a), true));
    } else {
      // A negative oracle cost means the goal cannot be reached, so a count of 0 is confirmed by a
      // second search.
      EXPECT_LT(path_oracle::CheapestCost(grid, start, goal, false, false), 0);
    }
  }
}

TEST(FindPath, HostileCellsAreWalkedAround) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Column 1 holds NaN, infinities, a value beyond float range and a negative cost; only
  // its bottom cell is open.
  Grid grid{3, 5, {1, nan, 1, 1, inf, 1, 1, -inf, 1, 1, 1e300, 1, 1, 2, 1}};
  NumberArray cells = NumberGrid(grid);
  IntArray path;
  for (double w : {0.0, 0.5, 1.0}) {
    // Five cells down column 0, the gap at (1, 4) and five cells up column 2 make 11 points, with
    // the gap at index 5. The weight cannot change this, as there is no other way through.
    ASSERT_EQ(FindPathOnGrid(cells, path, w, 0, 0, 2, 0), 11) << w;
    EXPECT_EQ(path_oracle::CheckPath(grid, Points(path), {0, 0}, {2, 0}, false), "") << w;
    EXPECT_EQ(Points(path)[5], (Point{1, 4})) << w;
  }
}

TEST(FindPath, AGridWithoutElementsIsRefused) {
  // A forged record whose dimensions promise cells it does not have.
  NumberArray forged;
  forged.dim1 = 3;
  forged.dim2 = 3;
  forged.stride1 = 3;
  IntArray path;
  Mark(path);
  EXPECT_EQ(FindPathOnGrid(forged, path, 0, 0, 0, 2, 2), 0);
  EXPECT_EQ(Points(path), kMarked);
  // The dimensions go back to 0 so that the array is not destroyed while it still promises
  // elements.
  forged.dim1 = forged.dim2 = 0;
}

// Hooked in as the fatal-failure handler; it writes the code to stderr, where the death test
// matches it.
void PrintCode() { fprintf(stderr, "code %d\n", int(LastErrorCode)); }

// The integer form reads the cells through IntArrayAt to convert them, before the planner is
// asked. Missing elements therefore end the program at the bounds test, where the double form
// above is merely refused.
TEST(FindPathDeathTest, AnIntGridWithoutElementsFailsItsBoundsTest) {
  IntArray forged;
  forged.dim1 = 3;
  forged.dim2 = 3;
  forged.stride1 = 3;
  IntArray path;
  // The statement runs in a child process, so the handler it installs does not stay behind for
  // other tests.
  EXPECT_EXIT(
      {
        ProgramCalls.fatalFailure = PrintCode;
        FindPathIntGrid(forged, path, 0, 0, 0, 2, 2);
      },
      testing::ExitedWithCode(1), "bounds: .*\naccess: .*\ncode 9\n");
  forged.dim1 = forged.dim2 = 0;
}

// The whole command on the largest grid it is meant for (its speed is measured in the benchmarks).
TEST(FindPath, A256GridGivesTheCornerToCornerPath) {
  Grid grid = Uniform(256, 256);
  NumberArray cells = NumberGrid(grid);
  IntArray path;
  // 255 steps in x and 255 in y, plus the start itself.
  EXPECT_EQ(FindPathOnGrid(cells, path, 0.5, 0, 0, 255, 255), 511);
}

// An independent check of the cheapest costs: networkx over the same normalised costs.
TEST(FindPath, CheapestCostsAgreeWithNetworkx) {
  // system returns a nonzero status when the interpreter is absent or the import fails, and the
  // test is then skipped rather than failed.
  if (system("/usr/bin/python3 -c 'import networkx' 2>/dev/null") != 0) GTEST_SKIP() << "no python3-networkx";
  std::mt19937 rng(4242);
  struct Query {
    Grid grid;
    Point start, goal;
    float cost;
  };
  std::vector<Query> queries;
  for (int i = 0; i < 12; ++i) {
    int32_t w = 4 + int32_t(rng() % 20), h = 4 + int32_t(rng() % 20);
    Grid grid = path_oracle::RandomGrid(w, h, 0.25, rng);
    Point start{0, 0}, goal{w - 1, h - 1};
    NumberArray cells = NumberGrid(grid);
    PathRequest r;
    r.goalX = goal.first, r.goalY = goal.second, r.width = w, r.height = h, r.grid = grid.cells.data();
    r.hashBits = 8;
    AStarPlanner planner;
    // A refused grid is left out of the queries altogether, so that the script's answers still
    // match them one to one.
    if (!planner.Init(r)) continue;
    planner.Start();
    planner.Step();
    queries.push_back({grid, start, goal, planner.PathCost()});
  }
  const std::string data = "pathfinding_networkx_input.txt", script = "pathfinding_networkx_check.py";
  {
    // The enclosing block closes the stream, which flushes the file before Python opens it.
    std::ofstream out(data);
    // Nine significant digits bring a float back unchanged from text.
    out.precision(9);
    out << queries.size() << "\n";
    for (const Query& q : queries) {
      out << q.grid.width << " " << q.grid.height << " " << q.goal.first << " " << q.goal.second << "\n";
      // The costs are written already normalised, with -1 for a blocked cell, so the script checks
      // the search and not the normalising.
      for (float c : path_oracle::Costs(q.grid)) out << c << " ";
      out << "\n";
    }
  }
  {
    std::ofstream out(script);
    // The weight of an edge is the cost of the cell it enters, as in the planner, so the start's
    // cost is never counted. An unreachable goal prints -1.
    out << R"(import sys, networkx as nx
tokens = open(sys.argv[1]).read().split()
pos = 0
def take():
    global pos
    pos += 1
    return tokens[pos - 1]
for _ in range(int(take())):
    w, h, gx, gy = (int(take()) for _ in range(4))
    cost = [float(take()) for _ in range(w * h)]
    g = nx.DiGraph()
    for y in range(h):
        for x in range(w):
            g.add_node((x, y))
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx_, ny_ = x + dx, y + dy
                if 0 <= nx_ < w and 0 <= ny_ < h and cost[nx_ + ny_ * w] > 0:
                    g.add_edge((x, y), (nx_, ny_), weight=cost[nx_ + ny_ * w])
    try:
        print(repr(nx.dijkstra_path_length(g, (0, 0), (gx, gy))))
    except nx.NetworkXNoPath:
        print(-1)
)";
  }
  FILE* p = popen(("/usr/bin/python3 " + script + " " + data).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<double> answers;
  double v;
  while (fscanf(p, "%lf", &v) == 1) answers.push_back(v);
  // A nonzero status catches a script that broke off, even if it had printed some answers first.
  EXPECT_EQ(pclose(p), 0);
  ASSERT_EQ(answers.size(), queries.size());
  int reachable = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    if (answers[i] < 0) {
      EXPECT_EQ(queries[i].cost, -1.0f) << i;
      continue;
    }
    ++reachable;
    // The planner adds in float and the script in double, so the tolerance grows with the cost.
    EXPECT_NEAR(queries[i].cost, answers[i], answers[i] * 1e-5) << i;
  }
  // Without this the test could pass on unreachable goals alone and compare no cost at all.
  EXPECT_GT(reachable, 3);
  std::remove(data.c_str());
  std::remove(script.c_str());
}

}  // namespace
