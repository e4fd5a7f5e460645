// Values, the Object class object, Math.random, rotation read-back and the
// display list.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "player/player.h"
#include "tests/player_test_util.h"

using namespace player;

namespace {

// Character 1 is a 10 by 10 rectangle and character 0 a one-frame clip; every Player built in this
// file starts from this text.
const char* kEmptyMovie = R"({"characters":[{"id":1,"type":"rect","bounds":[0,0,10,10]},
                                             {"id":0,"type":"clip","frames":1}]})";

TEST(Value, ToString) {
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {3, "3"},          {NAN, "NaN"},   {Value(), "undefined"}, {0.5, "0.5"}, {nullptr, "null"},
      {-0.0, "0"},       {-2.25, "-2.25"}, {1e6, "1000000"},       {0.1 + 0.2, "0.30000000000000004"},
      {"texto", "texto"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"}, {60, "60"},
      {1e20, "100000000000000000000"}, {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},   {2.5e25, "2.5e+25"}, {0.000001, "0.000001"}, {1e-7, "1e-7"},
      {-1.5e-10, "-1.5e-10"}, {1234.5678, "1234.5678"},
  };
  // Each value must print exactly as listed: 1e20 still prints all its digits while 1e21 switches
  // to exponent form, -0.0 prints as "0", and 0.1 + 0.2 keeps its full rounding error.
  for (auto& c : cases) EXPECT_EQ(c.v.toString(), c.text);
}

TEST(Value, ToNumberAndUint32) {
  EXPECT_TRUE(std::isnan(Value().toNumber()));
  EXPECT_EQ(Value(nullptr).toNumber(), 0);
  EXPECT_EQ(Value("12.5").toNumber(), 12.5);
  EXPECT_EQ(Value("").toNumber(), 0);
  EXPECT_TRUE(std::isnan(Value("12x").toNumber()));
  EXPECT_EQ(Value(" 3\n").toNumber(), 3);
  EXPECT_EQ(Value("1e3").toNumber(), 1000);
  EXPECT_EQ(Value("-Infinity").toNumber(), -INFINITY);
  // Only plain decimal text, with optional surrounding whitespace, is read: lower-case "inf",
  // "infinity", "nan" and a hex float all give NaN, as does leading whitespace followed by a
  // letter.
  for (const char* nan : {"inf", "nan", "infinity", "0x1p3", "   x"}) EXPECT_TRUE(std::isnan(Value(nan).toNumber())) << nan;
  EXPECT_EQ(Value(7u).toUint32(), 7u);
  // -1 wraps modulo 2^32: 4294967296 - 1 = 4294967295.
  EXPECT_EQ(Value(-1).toUint32(), 4294967295u);
  EXPECT_EQ(Value().toUint32(), 0u);
}

TEST(Value, LooseEquality) {
  auto o1 = std::make_shared<Object>(), o2 = std::make_shared<Object>();
  struct Case {
    Value a, b;
    bool equal;
  } cases[] = {
      {Value(), nullptr, true}, {Value(), Value(), true}, {3, "3", true},   {3, 3.0, true},
      {NAN, NAN, false},        {"a", "a", true},         {"a", "b", false}, {0, nullptr, false},
      {0, Value(), false},      {"", 0, true},            {o1, o1, true},   {o1, o2, false},
      {o1, nullptr, false},     {o1, 0, false},
  };
  // Each pair is compared in both orders, so the comparison must not depend on side. Undefined
  // equals null, but neither equals 0, and NaN never equals itself.
  for (auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.toString() << " == " << c.b.toString();
    EXPECT_EQ(c.b == c.a, c.equal) << c.b.toString() << " == " << c.a.toString();
  }
}

TEST(ObjectClass, DynamicPropertiesByTextKey) {
  Player p(ptest::movieFrom(kEmptyMovie), {});
  auto piece = std::make_shared<MovieClip>();
  // The key is built at run time, so the property must be found by its text alone.
  p.objectClass().setProperty("tramo" + std::to_string(7), piece);
  p.objectClass().setProperty("count", 3);
  EXPECT_EQ(p.objectClass().getProperty("tramo7").as<MovieClip>(), piece);
  EXPECT_EQ(p.objectClass().getProperty("count").toNumber(), 3);
  EXPECT_TRUE(p.objectClass().getProperty("tramo8").isUndefined());
  p.objectClass().setProperty("tramo7", 5);  // overwritten in place
  EXPECT_EQ(p.objectClass().getProperty("tramo7").toNumber(), 5);
  // Only two keys exist: "tramo7" was overwritten rather than added again, and the failed lookup
  // of "tramo8" added nothing.
  EXPECT_EQ(p.objectClass().propertyCount(), 2u);
}

TEST(MathRandom, SeededAndInRange) {
  Random a(42), b(42), c(43);
  std::vector<double> sa, sb, sc;
  for (int i = 0; i < 50; ++i) {
    sa.push_back(a.next());
    sb.push_back(b.next());
    sc.push_back(c.next());
  }
  // Equal seeds must give equal sequences, and seed 43 must give a different one.
  EXPECT_EQ(sa, sb);
  EXPECT_NE(sa, sc);

  Random r(7);
  int buckets[10] = {};
  for (int i = 0; i < 100000; ++i) {
    double v = r.next();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    // A draw v in [0, 1) lands in bucket floor(v * 10); for example 0.37 lands in bucket 3.
    ++buckets[static_cast<int>(v * 10)];
  }
  // 100000 draws over 10 buckets gives 10000 each; a bucket may stray by up to 600, which is 6%.
  for (int n : buckets) EXPECT_NEAR(n, 10000, 600);

  PlayerOptions opts;
  opts.seed = 42;
  Player p(ptest::movieFrom(kEmptyMovie), {}, opts);
  // With seed 42, the player's generator, reached through the root, must give the same first five
  // values as Random(42) above, so starting this movie draws nothing from it.
  p.start();
  // What a script draws, through its object.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.root()->player().random().next(), sa[static_cast<size_t>(i)]);
}

TEST(Rotation, ReadBack) {
  struct Case {
    double written, read;
  } cases[] = {{0, 0},     {90, 90},   {180, 180}, {-180, -180}, {-270, 90}, {270, -90},
               {450, 90},  {-90, -90}, {360, 0},   {540, 180},   {-540, -180}, {190, -170},
               {-190, 170}, {45.5, 45.5}};
  for (auto& c : cases) {
    Shape s;
    s.setRotation(c.written);
    // The read-back wraps by whole turns into the span from -180 to 180: 270 reads as -90, 450 as
    // 90 and 190 as -170, while 180 and -180 keep their sign.
    EXPECT_EQ(s.rotation(), c.read) << "written " << c.written;
    EXPECT_EQ(s.rawRotation(), c.written);  // stored as written
  }
}

TEST(Rotation, QuarterTurnTaps) {
  Shape s;
  std::vector<double> reads;
  for (int i = 0; i < 4; ++i) {
    // Each step subtracts 90 from the value read back, not the value stored: the third step writes
    // -270, which reads as 90, and the fourth writes 0.
    s.setRotation(s.rotation() - 90);
    reads.push_back(s.rotation());
  }
  EXPECT_EQ(reads, (std::vector<double>{-90, -180, 90, 0}));
}

TEST(DisplayList, ChildrenOrderAndLookup) {
  Player p(ptest::movieFrom(kEmptyMovie), {});
  p.start();
  Stage& st = p.stage();
  // After start the stage holds the root and nothing else.
  ASSERT_EQ(st.numChildren(), 1);
  EXPECT_EQ(st.getChildAt(0), p.root());
  EXPECT_EQ(p.root()->stage(), &st);

  std::vector<DisplayObjectPtr> kids;
  for (int i = 0; i < 4; ++i) {
    auto s = std::make_shared<Shape>();
    s->setName("s" + std::to_string(i));
    st.addChild(s);  // on top
    kids.push_back(s);
    EXPECT_EQ(st.getChildAt(st.numChildren() - 1), s);
  }
  EXPECT_EQ(kids[1]->parent(), &st);
  EXPECT_EQ(kids[1]->stage(), &st);
  EXPECT_EQ(st.getChildByName("s2"), kids[2]);
  EXPECT_EQ(st.getChildByName("nadie"), nullptr);

  // The root sits at index 0, so index 2 holds kids[1]. Removing it shifts kids[2] and kids[3]
  // down by one.
  EXPECT_EQ(st.removeChildAt(2), kids[1]);
  EXPECT_EQ(kids[1]->parent(), nullptr);
  EXPECT_EQ(kids[1]->stage(), nullptr);
  ASSERT_EQ(st.numChildren(), 4);
  EXPECT_EQ(st.getChildAt(0), p.root());
  EXPECT_EQ(st.getChildAt(1), kids[0]);
  EXPECT_EQ(st.getChildAt(2), kids[2]);
  EXPECT_EQ(st.getChildAt(3), kids[3]);

  // After the removal the valid indices are 0 to 3, so 4, -1 and 9 are all out of range.
  EXPECT_THROW(st.removeChildAt(4), ScriptError);
  EXPECT_THROW(st.removeChildAt(-1), ScriptError);
  EXPECT_THROW(st.getChildAt(9), ScriptError);

  // Adding an object again moves it to the top; a clip cannot hold itself.
  st.addChild(kids[0]);
  // kids[0] was at index 1; adding it again moves it to the last index without adding a second
  // copy.
  EXPECT_EQ(st.getChildIndex(kids[0].get()), 3);
  EXPECT_EQ(st.numChildren(), 4);
  auto mc = std::make_shared<MovieClip>();
  EXPECT_THROW(mc->addChild(mc), ScriptError);
}

TEST(DisplayList, TransformsAndOpacity) {
  Shape s;
  s.setX(12.5);
  s.setY(-3);
  s.setScaleX(2);
  // Opacity is clamped to the range 0 to 256: 300 is stored as 256, and later -5 is stored as 0.
  s.setAlpha256(300);
  EXPECT_EQ(s.x(), 12.5);
  EXPECT_EQ(s.y(), -3);
  EXPECT_EQ(s.alpha256(), 256);
  s.setAlpha256(-5);
  EXPECT_EQ(s.alpha256(), 0);
  double px = 1, py = 0;
  // The point (1, 0) is scaled by 2 and then moved by (12.5, -3), giving (14.5, -3).
  s.matrix().apply(px, py);
  EXPECT_DOUBLE_EQ(px, 14.5);
  EXPECT_DOUBLE_EQ(py, -3);
}

}  // namespace
