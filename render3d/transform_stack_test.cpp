// The transform stack through its commands, against a double-precision model of the levels:
// composed = base x M1 ... Mk x T x Rn ... R1 x S.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "system/program_objects.h"
#include "render3d/commands_3d.h"
#include "render3d/renderer3d.h"

namespace {

struct M4 {
  double e[16];  // column-major
};

M4 Identity() {
  M4 m{};
  // The diagonal elements are 0, 5, 10 and 15, the multiples of 5 below 16.
  for (int i = 0; i < 16; ++i) m.e[i] = (i % 5 == 0) ? 1.0 : 0.0;
  return m;
}

M4 operator*(const M4& a, const M4& b) {
  M4 m{};
  // Element (r, c) sits at c * 4 + r, and the product applies b to a point first, then a.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) m.e[c * 4 + r] += a.e[k * 4 + r] * b.e[c * 4 + k];
  return m;
}

M4 Translation(double x, double y, double z) {
  M4 m = Identity();
  m.e[12] = x, m.e[13] = y, m.e[14] = z;
  return m;
}

M4 Scaling(double x, double y, double z) {
  M4 m = Identity();
  m.e[0] = x, m.e[5] = y, m.e[10] = z;
  return m;
}

// Rotation as the images of the basis vectors by Rodrigues' formula.
M4 Rotation(double degrees, double x, double y, double z) {
  const double s = std::sqrt(x * x + y * y + z * z);
  const double k[3] = {x / s, y / s, z / s}, a = degrees * M_PI / 180.0;
  M4 m = Identity();
  // Column b is the image of basis vector b, whose dot product with the unit axis k is simply
  // k[b]. The axis was divided by its length, so callers must not pass a zero axis.
  for (int b = 0; b < 3; ++b) {
    const double v[3] = {b == 0 ? 1.0 : 0.0, b == 1 ? 1.0 : 0.0, b == 2 ? 1.0 : 0.0};
    const double kv = k[b];
    const double kxv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i) m.e[b * 4 + i] = v[i] * std::cos(a) + kxv[i] * std::sin(a) + k[i] * kv * (1 - std::cos(a));
  }
  return m;
}

// The reference for one level. Composed multiplies everything out afresh from base on each call
// and keeps no result, so it has no stale state of its own to confuse with that of the lazy
// composition under test.
struct ModelLevel {
  std::vector<M4> matrices;
  std::vector<M4> rotations;
  double t[3] = {0, 0, 0};
  double s[3] = {1, 1, 1};
  M4 base = Identity();
  M4 Composed() const {
    M4 m = base;
    for (const M4& x : matrices) m = m * x;
    m = m * Translation(t[0], t[1], t[2]);
    // The comparison comes before the decrement, so the body never sees a wrapped unsigned index:
    // two rotations visit 1, then 0, and an empty list visits none.
    for (size_t i = rotations.size(); i-- > 0;) m = m * rotations[i];
    return m * Scaling(s[0], s[1], s[2]);
  }
};

// Within this namespace the name TransformStack means this fixture, not the class under test,
// which the tests reach through renderer->Transforms(). The commands take no renderer argument, so
// each test points the global Renderer3D at a fresh one.
class TransformStack : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer = new Lumivane3D(nullptr);
    Renderer3D = renderer;
  }
  void TearDown() override {
    // Cleared before the delete so that the global does not point at a destroyed renderer.
    Renderer3D = nullptr;
    delete renderer;
  }
  M4 Model() {
    NumberArray a;
    Cmd3DGetModelMatrix(a);
    EXPECT_EQ(a.dim1, 16);
    M4 m{};
    for (int i = 0; i < 16; ++i) m.e[i] = a.data[i];
    return m;
  }
  static void ExpectNear(const M4& got, const M4& want, double tolerance = 1e-5) {
    // The tolerance grows with the expected size: at 1e-5 an element of 99 may be off by 1e-3. A
    // tolerance of 0 demands equality.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.e[i], want.e[i], tolerance * (1 + std::fabs(want.e[i]))) << "element " << i;
  }
  // Where the model matrix takes a point.
  void ExpectMaps(double x, double y, double z, double ex, double ey, double ez) {
    const M4 m = Model();
    const double p[3] = {m.e[0] * x + m.e[4] * y + m.e[8] * z + m.e[12], m.e[1] * x + m.e[5] * y + m.e[9] * z + m.e[13],
                         m.e[2] * x + m.e[6] * y + m.e[10] * z + m.e[14]};
    EXPECT_NEAR(p[0], ex, 1e-6);
    EXPECT_NEAR(p[1], ey, 1e-6);
    EXPECT_NEAR(p[2], ez, 1e-6);
  }
  Lumivane3D* renderer = nullptr;
};

TEST_F(TransformStack, StartsAndResetsAtTheIdentity) {
  ExpectNear(Model(), Identity(), 0);
  EXPECT_EQ(renderer->Transforms().CurrentLevel(), 0);
  Cmd3DSetTranslation(4, 5, 6);
  Cmd3DPopMatrix();  // at level 0: reset
  ExpectNear(Model(), Identity(), 0);
  NumberArray view;
  Cmd3DGetViewMatrix(view);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(view.data[i], i % 5 == 0 ? 1.0 : 0.0);
}

TEST_F(TransformStack, KnownCases) {
  Cmd3DSetTranslation(1, 2, 3);
  ExpectNear(Model(), Translation(1, 2, 3), 0);

  Cmd3DPopMatrix();
  Cmd3DRotate(90, 0, 0, 1);
  ExpectMaps(1, 0, 0, 0, 1, 0);
  Cmd3DPopMatrix();
  // The axis need not be a unit vector, but its sign turns the rotation round, so +x now goes to
  // -y.
  Cmd3DRotate(90, 0, 0, -5);
  ExpectMaps(1, 0, 0, 0, -1, 0);
  Cmd3DPopMatrix();
  Cmd3DRotate(90, 0.00001, 0.00001, 0);  // too short an axis: skipped
  ExpectNear(Model(), Identity(), 0);
  Cmd3DPopMatrix();
  Cmd3DRotate(90, 0.00001, 0, 0);  // one component: about +x
  ExpectMaps(0, 1, 0, 0, 0, 1);

  // A read-back composes; a rotation added afterwards restarts from the base.
  Cmd3DPopMatrix();
  Cmd3DSetTranslation(5, 0, 0);
  Model();
  Cmd3DRotate(90, 0, 1, 0);
  ExpectNear(Model(), Translation(5, 0, 0) * Rotation(90, 0, 1, 0));

  Cmd3DPopMatrix();
  // Setting the scale before the translation does not give S x T: the order is fixed as T x S, so
  // x = 1 goes to 2 and then to 3.
  Cmd3DSetScale(2, 2, 2);
  Cmd3DSetTranslation(1, 0, 0);
  ExpectNear(Model(), Translation(1, 0, 0) * Scaling(2, 2, 2), 0);

  // R1 then R2: R1 acts first.
  Cmd3DPopMatrix();
  Cmd3DRotate(90, 0, 0, 1);
  Cmd3DRotate(90, 1, 0, 0);
  ExpectNear(Model(), Rotation(90, 1, 0, 0) * Rotation(90, 0, 0, 1));
  // +x turns to +y about z, then +y turns to +z about x.
  ExpectMaps(1, 0, 0, 0, 0, 1);

  // Translation and scale each drop the rotations and matrices but keep the other.
  Cmd3DSetScale(2, 2, 2);
  Cmd3DRotate(45, 0, 1, 0);
  Cmd3DSetTranslation(0, 0, 7);
  ExpectNear(Model(), Translation(0, 0, 7) * Scaling(2, 2, 2), 0);
}

TEST_F(TransformStack, PushesStopAtLevel15) {
  // Fifteen pushes climb to level 15 and two are ignored; of the 20 pops below, 15 descend and
  // five reset level 0.
  for (int i = 0; i < 17; ++i) Cmd3DPushMatrix();
  EXPECT_EQ(renderer->Transforms().CurrentLevel(), 15);
  for (int i = 0; i < 20; ++i) Cmd3DPopMatrix();
  EXPECT_EQ(renderer->Transforms().CurrentLevel(), 0);
}

TEST_F(TransformStack, APushedLevelTurnsAboutItsOwnOriginInTheParentsFrame) {
  Cmd3DSetTranslation(10, 0, 0);
  Cmd3DPushMatrix();
  ExpectNear(Model(), Translation(10, 0, 0), 0);
  Cmd3DRotate(90, 0, 0, 1);
  ExpectMaps(1, 0, 0, 10, 1, 0);
  Cmd3DPopMatrix();
  ExpectNear(Model(), Translation(10, 0, 0), 0);  // the parent kept its parts
  // The rotation joins the parent's kept translation as T x R, the same product the pushed level
  // had.
  Cmd3DRotate(90, 0, 0, 1);
  ExpectMaps(1, 0, 0, 10, 1, 0);
}

TEST_F(TransformStack, PartsBeyondSixteenAreIgnored) {
  for (int i = 0; i < 17; ++i) Cmd3DRotate(10, 0, 0, 1);
  // The seventeenth turn of 10 degrees is dropped, which leaves 16 x 10 = 160.
  ExpectNear(Model(), Rotation(160, 0, 0, 1));
  Cmd3DPopMatrix();
  NumberArray m;
  DimNumberArray(m, 16);
  for (int i = 0; i < 16; ++i) m.data[i] = i % 5 == 0 ? 1.0 : 0.0;
  // Each matrix moves x by 1, so the final translation counts the accepted ones; small whole
  // numbers are exact in float, hence the tolerance of 0.
  m.data[12] = 1;
  for (int i = 0; i < 17; ++i) Cmd3DMultMatrix(m);
  ExpectNear(Model(), Translation(16, 0, 0), 0);
}

TEST_F(TransformStack, MatrixArraysOfTheWrongShape) {
  // 8 by 2 also multiplies to 16, so that case shows that the dimensions decide, not the number of
  // elements.
  struct Shape {
    int32_t d1, d2;
  } shapes[] = {{15, 0}, {17, 0}, {16, 2}, {8, 2}, {0, 0}};
  for (const Shape& s : shapes) {
    NumberArray m;
    DimNumberArray(m, s.d1, s.d2);
    // Filled with 3 so that a matrix accepted by mistake would show in the model matrix.
    for (int32_t i = 0; i < m.count; ++i) m.data[i] = 3.0;
    Cmd3DMultMatrix(m);
    ExpectNear(Model(), Identity(), 0);
    EXPECT_EQ(renderer->Transforms().Level(0).matrixCount, 0);
  }
  NumberArray three;
  DimNumberArray(three, 3);
  three.data[0] = three.data[1] = three.data[2] = 9;
  // With a translation in the model matrix, the identity read below must come from the separate
  // view matrix. The getters also reshape the array they are given, from 3 elements here and from
  // 16 by 2 further down.
  Cmd3DSetTranslation(1, 2, 3);
  Cmd3DGetViewMatrix(three);
  ASSERT_EQ(three.dim1, 16);
  EXPECT_EQ(three.dim2, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(three.data[i], i % 5 == 0 ? 1.0 : 0.0);
  NumberArray wide;
  DimNumberArray(wide, 16, 2);
  Cmd3DGetModelMatrix(wide);
  EXPECT_EQ(wide.dim2, 0);
  EXPECT_EQ(wide.data[13], 2.0);
}

TEST_F(TransformStack, CompositionIsLazy) {
  Cmd3DRotate(30, 1, 2, 3);
  EXPECT_EQ(renderer->Transforms().Level(0).composedValid, 0);
  const float* first = renderer->Transforms().ModelMatrix();
  EXPECT_EQ(renderer->Transforms().Level(0).composedValid, 1);
  // first points into the level's own storage, so without a copy the loop below would compare the
  // matrix with itself.
  float copy[16];
  for (int i = 0; i < 16; ++i) copy[i] = first[i];
  // Composing again without a change leaves the product as it is, not multiplied twice.
  renderer->Transforms().ComposeLevelMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(renderer->Transforms().Level(0).composed[i], copy[i]);
}

TEST_F(TransformStack, RandomSequencesFollowTheModel) {
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> u(-3, 3), scale(0.5, 1.5), angle(-360, 360);
  std::uniform_int_distribution<int> op(0, 6);
  for (int run = 0; run < 40; ++run) {
    while (renderer->Transforms().CurrentLevel() > 0) Cmd3DPopMatrix();
    // The loop above only descends to level 0; this further pop resets it, so each run starts from
    // the identity like the new model.
    Cmd3DPopMatrix();
    std::vector<ModelLevel> model(1);
    for (int step = 0; step < 60; ++step) {
      ModelLevel& level = model.back();
      switch (op(random)) {
        case 0: {
          double a = angle(random), x = u(random), y = u(random), z = u(random);
          Cmd3DRotate(a, x, y, z);
          // The arguments are rounded to float before the model computes in double, as the stack
          // stores floats. The size check mirrors the limit of 16 parts; a rotation past it must
          // change neither side.
          if (level.rotations.size() < 16) level.rotations.push_back(Rotation(float(a), float(x), float(y), float(z)));
          break;
        }
        case 1: {
          double x = u(random), y = u(random), z = u(random);
          Cmd3DSetTranslation(x, y, z);
          level.rotations.clear(), level.matrices.clear();
          level.t[0] = float(x), level.t[1] = float(y), level.t[2] = float(z);
          break;
        }
        case 2: {
          // The negative z scale mirrors the level, so reflections are covered too.
          double x = scale(random), y = scale(random), z = -scale(random);
          Cmd3DSetScale(x, y, z);
          level.rotations.clear(), level.matrices.clear();
          level.s[0] = float(x), level.s[1] = float(y), level.s[2] = float(z);
          break;
        }
        case 3: {
          NumberArray m;
          DimNumberArray(m, 16);
          M4 r = Rotation(angle(random), u(random), u(random), u(random)) * Translation(u(random), u(random), u(random));
          // The command receives the doubles, while the model keeps each element rounded to float.
          for (int i = 0; i < 16; ++i) m.data[i] = r.e[i], r.e[i] = float(r.e[i]);
          Cmd3DMultMatrix(m);
          if (level.matrices.size() < 16) level.matrices.push_back(r);
          break;
        }
        case 4:
          if (model.size() < 16) {
            ModelLevel next;
            // The child's base is computed before push_back, which may move the vector's storage
            // and leave the reference level dangling.
            next.base = level.Composed();
            model.push_back(next);
          }
          Cmd3DPushMatrix();
          break;
        case 5:
          if (model.size() > 1)
            model.pop_back();
          else
            model[0] = ModelLevel();
          Cmd3DPopMatrix();
          break;
        // Operation 6 changes nothing, so the read below must return the same matrix a second
        // time.
        default: break;
      }
      ASSERT_EQ(renderer->Transforms().CurrentLevel(), int(model.size()) - 1);
      // Reading after each step leaves the level composed, so the next change has to restart from
      // the base. The tolerance is wider than the default because float rounding adds up through
      // the products of nested levels.
      ExpectNear(Model(), model.back().Composed(), 2e-4);
    }
  }
}

}  // namespace

namespace {

TEST_F(TransformStack, HostileNumbersGiveDefinedResults) {
  const double hostile[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 4294967295.0};
  for (double v : hostile) {
    // At level 0 a pop resets, so no value inherits parts from the one before.
    Cmd3DPopMatrix();
    Cmd3DRotate(v, 0, 0, 1);
    Cmd3DRotate(90, v, 0, 0);
    Cmd3DRotate(90, v, v, 1);
    Cmd3DSetScale(v, 1, 1);
    NumberArray m;
    Cmd3DGetModelMatrix(m);
    ASSERT_EQ(m.dim1, 16);
    Cmd3DSetTranslation(v, 0, 0);
    Cmd3DGetModelMatrix(m);
    const double x = m.data[12];
    // NaN compares unequal even to itself, so it needs its own branch.
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(x));
    } else if (std::fabs(v) > 3.5e38) {
      EXPECT_TRUE(std::isinf(x));  // rounded to f32 as IEEE rounds
    } else {
      // 4294967295 has no exact float and becomes 4294967296, so the expected value takes the same
      // rounding.
      EXPECT_EQ(x, double(float(v)));
    }
  }
}

}  // namespace
