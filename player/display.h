#pragma once
// The display list: objects placed by timelines or by scripts, with their
// transforms, and the movie clips that play timelines.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "player/movie.h"
#include "player/object.h"
#include "player/shared_string.h"

namespace player {

class DisplayObjectContainer;
class SimpleButton;
class Stage;
class Player;

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  Matrix operator*(const Matrix& m) const;  // this after m: (this * m)(p) = this(m(p))
  bool invert(Matrix& out) const;
  void apply(double& x, double& y) const;
};

// What a player shares with the objects it makes: itself, cleared as it
// goes, and how many of them are alive.
struct PlayerLink {
  Player* player = nullptr;
  size_t liveObjects = 0;
};

class DisplayObject : public EventDispatcher {
 public:
  DisplayObject() = default;
  ~DisplayObject() override;
  // One object stands in one place: a copy would share its children, its
  // listeners' targets and a clip's field tables, which point into the clip.
  DisplayObject(const DisplayObject&) = delete;
  DisplayObject& operator=(const DisplayObject&) = delete;

  double x() const { return x_; }
  double y() const { return y_; }
  void setX(double v);
  void setY(double v);
  // Read back as the remainder modulo 360 (sign kept), then folded into
  // [-180, 180]; 180 and -180 stay as they are.
  double rotation() const;
  void setRotation(double v);
  double rawRotation() const { return rot_; }
  double scaleX() const { return sx_; }
  double scaleY() const { return sy_; }
  void setScaleX(double v);
  void setScaleY(double v);
  void setSkew(double v);
  int alpha256() const { return alpha_; }
  void setAlpha256(int a);
  bool visible() const { return visible_; }
  void setVisible(bool v);

  const std::string& name() const { return name_.str(); }
  void setName(std::string n) { name_ = SharedString(std::move(n)); }

  DisplayObjectContainer* parent() const;
  DisplayObject* owner() const { return owner_; }  // parent, or the button holding it
  Stage* stage() const;

  void applyPlacement(const Placement& p);
  Matrix matrix() const;
  Matrix concatenatedMatrix() const;  // local -> stage
  bool globalToLocal(double sx, double sy, double& lx, double& ly) const;

  // The qualified name of the object's class.
  virtual std::string className() const { return "DisplayObject"; }
  // What holds other objects: cheaper than a dynamic_cast that fails, for
  // walks over every object on each frame tick.
  virtual DisplayObjectContainer* asContainer() { return nullptr; }
  virtual SimpleButton* asButton() { return nullptr; }

  // Counts a visible change on the stage the object stands on, if any.
  void markChanged();
  // Whether a stage point may hit the object or something inside it: a
  // button, a text with links, or a container that has held one.
  bool mayHoldTarget() const { return hitRelevant_; }

  // The player that made the object; null for one made outside a player,
  // and once that player is gone. The object counts against that player's
  // budget of live objects.
  Player* owningPlayer() const { return link_ ? link_->player : nullptr; }
  // The same for scripts, which reach their player through their object:
  // ScriptError where there is none.
  Player& player() const;

  // The timeline depth the object was placed at (0: placed by a script),
  // and for a mask the deepest depth it covers (0: no mask).
  int depth() const { return depth_; }
  int clipDepth() const { return clipDepth_; }
  // What the movie defines the object to show; null for one made by a
  // script. The object keeps the movie alive while it points into it.
  const CharacterDef* def() const { return def_.get(); }

 protected:
  friend class DisplayObjectContainer;
  friend class SimpleButton;
  friend class MovieClip;
  friend class Player;
  void onListenerAdded(const std::string& type) override;
  void setOwningPlayer(Player& p);
  // Made by a player that is gone: the object stands alone and plays nothing.
  bool playerGone() const { return link_ && !link_->player; }
  DisplayObject* owner_ = nullptr;
  int depth_ = 0;
  // See mayHoldTarget; never cleared, so a container that held a target
  // once is walked and counted at worst for nothing.
  bool hitRelevant_ = false;
  bool isButton_ = false;

 private:
  double x_ = 0, y_ = 0, rot_ = 0, sx_ = 1, sy_ = 1, skew_ = 0;
  int alpha_ = 256;
  bool visible_ = true;
  SharedString name_;  // a timeline's object shares its life's
  // Shared, so an object that outlives its player finds it gone and still
  // counts itself out.
  std::shared_ptr<PlayerLink> link_;
  int lifeId_ = -1;
  int clipDepth_ = 0;
  std::shared_ptr<const CharacterDef> def_;
};

using DisplayObjectPtr = std::shared_ptr<DisplayObject>;

// A drawing, a plain rectangle or a picture: content without behaviour.
class Shape : public DisplayObject {
 public:
  std::string className() const override { return "Shape"; }
};

class InteractiveObject : public DisplayObject {};

class TextField : public InteractiveObject {
 public:
  const std::string& text() const { return text_.str(); }
  void setText(const std::string& t);
  // The text as held: the definition's own until a script sets another.
  const SharedString& sharedText() const { return text_; }
  std::string className() const override { return "TextField"; }
  // The drawer's layout of the text, kept with the field.
  mutable std::shared_ptr<void> layoutCache;

 private:
  friend class Player;
  SharedString text_;
};

class SimpleButton : public InteractiveObject {
 public:
  SimpleButton() { hitRelevant_ = isButton_ = true; }
  ~SimpleButton() override;
  enum State : unsigned { Up = 1, Over = 2, Down = 4, Hit = 8 };
  struct Record {
    DisplayObjectPtr obj;
    unsigned states = 0;
  };
  const std::vector<Record>& records() const { return records_; }
  void addRecord(DisplayObjectPtr obj, unsigned states);
  unsigned shownState() const { return shown_; }
  void setShownState(unsigned s);
  std::string className() const override { return "SimpleButton"; }
  SimpleButton* asButton() override { return this; }

 private:
  std::vector<Record> records_;
  unsigned shown_ = Up;
};

class DisplayObjectContainer : public InteractiveObject {
 public:
  ~DisplayObjectContainer() override;
  DisplayObjectPtr addChild(DisplayObjectPtr child);
  DisplayObjectPtr addChildAt(DisplayObjectPtr child, int index);
  DisplayObjectPtr removeChildAt(int index);  // throws ScriptError when out of range
  DisplayObjectPtr removeChild(const DisplayObjectPtr& child);
  int numChildren() const { return static_cast<int>(children_.size()); }
  DisplayObjectPtr getChildAt(int index) const;  // throws ScriptError when out of range
  DisplayObjectPtr getChildByName(const std::string& name) const;
  int getChildIndex(const DisplayObject* child) const;
  const std::vector<DisplayObjectPtr>& children() const { return children_; }
  DisplayObjectContainer* asContainer() override { return this; }

 protected:
  // Timeline objects keep depth order below anything a script added.
  void insertByDepth(DisplayObjectPtr child);
  // As insertByDepth of each in turn, in one pass when their depths do not
  // fall (a frame's new objects, made in depth order).
  void insertAllByDepth(const std::vector<DisplayObjectPtr>& made);
  // Removes, in one pass, the children for which `leaves` holds.
  void removeWhere(const std::function<bool(const DisplayObject&)>& leaves);
  void detach(DisplayObject& child);
  // Marks the way up from here as holding what a point may hit, where the
  // child (now inside) does.
  void noteTargets(const DisplayObject& child);

 private:
  std::vector<DisplayObjectPtr> children_;
};

class Sprite : public DisplayObjectContainer {
 public:
  std::string className() const override { return "Sprite"; }
};

class MovieClip : public Sprite {
 public:
  MovieClip();
  ~MovieClip() override;

  int currentFrame() const { return current_; }
  int totalFrames() const { return timeline_ ? timeline_->frames : 1; }
  bool isPlaying() const { return playing_; }
  void play();
  void stop();
  void nextFrame();
  void prevFrame();
  void gotoAndStop(int frame);
  void gotoAndPlay(int frame);
  void gotoAndStop(const std::string& label);
  void gotoAndPlay(const std::string& label);

  // addFrameScript(0, &C::frame1, 12, &C::frame13, ...): 0-based frame indexes.
  template <class T, class... Rest>
  void addFrameScript(int index, void (T::*method)(), Rest... rest) {
    T* self = static_cast<T*>(this);
    setFrameScript(index, [self, method] { (self->*method)(); });
    if constexpr (sizeof...(Rest) > 0) addFrameScript(rest...);
  }
  void setFrameScript(int index, std::function<void()> fn);

  std::string className() const override { return className_; }

  // The declared fields' current numbers and values, in declaration order:
  // what tools (the headless driver) read.
  std::vector<std::pair<std::string, Value>> scalarFields() const;

 private:
  friend class Player;
  void attachSymbol(std::shared_ptr<const CharacterDef> def, std::string className);
  void enterFirstFrame();  // places frame 1, starts its sounds, runs its script
  void advance();          // one frame tick of playback
  bool attachedToStage() const;
  void gotoFrame(int frame, bool play);
  void enterFrame(int frame);
  DisplayObjectPtr instantiate(const Life& life);
  void setNamed(const std::string& name, const DisplayObjectPtr& obj);

  const Timeline* timeline_ = nullptr;
  int current_ = 0;
  bool playing_ = true;
  std::string className_ = "MovieClip";
  std::map<int, std::function<void()>> scripts_;  // 0-based index
  template <class C, class M>
  friend void bindField(C& self, const char* name, M C::*member);
  struct ObjectField {
    const char* name;
    std::function<void(const DisplayObjectPtr&)> set;
  };
  std::vector<ObjectField> objectFields_;
  struct ScalarField {
    const char* name;
    double* number;
    Value* value;
  };
  std::vector<ScalarField> scalarFields_;
};

using MovieClipPtr = std::shared_ptr<MovieClip>;

// ---- Declared fields -------------------------------------------------------
//
// A class lists its fields once, in a static `fields()`:
//   static player::FieldList<C> fields() { return {PLAYER_FIELD(C, nivel), PLAYER_FIELD(C, caja_nivel)}; }
// The timeline fills the object fields by instance name; tools read the
// numbers and values by name. The list is read without making an instance,
// so a movie whose named objects find no field of their kind is refused
// before any class is set up.

enum class FieldKind { Clip, Button, Text, Number, Value };

struct FieldInfo {
  std::string name;
  FieldKind kind;
};

template <class C, class M>
void bindField(C& self, const char* name, M C::*member) {
  MovieClip& clip = self;
  M& ref = self.*member;
  if constexpr (std::is_same_v<M, double>) {
    clip.scalarFields_.push_back({name, &ref, nullptr});
  } else if constexpr (std::is_same_v<M, Value>) {
    clip.scalarFields_.push_back({name, nullptr, &ref});
  } else {
    using T = typename M::element_type;
    static_assert(std::is_same_v<M, std::shared_ptr<T>>);
    clip.objectFields_.push_back({name, [&ref](const DisplayObjectPtr& o) { ref = std::dynamic_pointer_cast<T>(o); }});
  }
}

// The field an instance of a character of kind `k` fills, if any.
constexpr std::optional<FieldKind> fieldKindFor(CharKind k) {
  switch (k) {
    case CharKind::Clip: return FieldKind::Clip;
    case CharKind::Button: return FieldKind::Button;
    case CharKind::Text: return FieldKind::Text;
    default: return std::nullopt;
  }
}

template <class M>
constexpr FieldKind fieldKindOf() {
  if constexpr (std::is_same_v<M, double>)
    return FieldKind::Number;
  else if constexpr (std::is_same_v<M, Value>)
    return FieldKind::Value;
  else if constexpr (std::is_same_v<M, std::shared_ptr<MovieClip>>)
    return *fieldKindFor(CharKind::Clip);
  else if constexpr (std::is_same_v<M, std::shared_ptr<SimpleButton>>)
    return *fieldKindFor(CharKind::Button);
  else if constexpr (std::is_same_v<M, std::shared_ptr<TextField>>)
    return *fieldKindFor(CharKind::Text);
  else
    static_assert(sizeof(M) == 0, "a timeline fills MovieClip, SimpleButton and TextField fields only");
}

template <class C>
struct FieldDecl {
  FieldInfo info;
  std::function<void(C&)> bind;
};

template <class C>
using FieldList = std::vector<FieldDecl<C>>;

template <class C, class M>
FieldDecl<C> field(const char* name, M C::*member) {
  return {{name, fieldKindOf<M>()}, [name, member](C& self) { bindField(self, name, member); }};
}

// The member's own name is the field's name.
#define PLAYER_FIELD(Class, member) ::player::field(#member, &Class::member)

class Stage : public DisplayObjectContainer {
 public:
  explicit Stage(Player& p) { setOwningPlayer(p); }
  std::string className() const override { return "Stage"; }
  // Counts every visible change, so a window redraws only when it moved.
  uint64_t version() const { return version_; }
  // Counts the changes that may move what a stage point hits: those of
  // buttons, of texts with links and what holds them, of what lies inside a
  // button, and loaded files. A resting pointer is tested again only then.
  uint64_t hitVersion() const { return hitVersion_; }

 private:
  friend class DisplayObject;
  friend class Player;
  uint64_t version_ = 1;
  uint64_t hitVersion_ = 1;
};

}  // namespace player
