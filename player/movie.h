#pragma once
// The movie's content as loaded from its files: characters, their timelines,
// pictures, fonts and sounds. Plain data, plus what loading fills in; the
// display objects live in display.h.
//
// Who writes what. The definitions are written by the loader
// (loadMovieDefinitions, parseMovieJson) before any player starts, and only
// read after. What the files fill in (a sound's samples, a picture's or a
// drawing's `native`, the movie's fonts, bytesLoaded, `loading`) is written
// by the movie's own loading steps (loadFiles, loadFirstFrameFiles), each
// file once, whichever player asks; `renderCaches` by the drawer. All of
// them run on the one thread that plays the movie, whatever number of
// players play it. The only other thread is each mixer's, which reads the
// samples of sounds that had loaded before it could start them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace player {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

struct Color {
  uint8_t r = 0, g = 0, b = 0;
  static Color parse(const std::string& hex);  // "#rrggbb"
};

// The transform a timeline gives one placed object on one frame.
struct Placement {
  double x = 0, y = 0;
  double scaleX = 1, scaleY = 1;
  double rotation = 0;  // degrees clockwise
  double skew = 0;      // horizontal shear, degrees; positive leans the top to the right
  int alpha = 256;      // opacity in 256ths
};

// A placement the timeline gives from frame f on, up to the next key.
struct KeyFrame {
  int f = 1;
  Placement place;
  double ease = 1;  // > 1 slows towards the next key
};

// One continuous life of an object at a depth: the same object stays on stage
// while the playhead moves within [from, to] of the same life.
struct Life {
  int id = 0;  // unique within the movie
  int depth = 0;
  int character = 0;
  int from = 1, to = 1;  // frames, 1-based, inclusive
  std::string name;
  int clipDepth = 0;  // > 0: a mask over depths (depth, clipDepth]
  bool tween = false;
  std::vector<KeyFrame> keys;  // by frame, never empty
  // The placement on a frame within [from, to].
  Placement at(int frame) const;
};

struct EnvelopePoint {
  uint32_t position = 0;  // in 44,100 Hz samples from the start
  uint16_t left = 32768, right = 32768;
};

// Held by every voice that plays it, never copied per start.
using Envelope = std::shared_ptr<const std::vector<EnvelopePoint>>;

struct SoundStart {
  int sound = 0;
  std::optional<uint32_t> outPoint;  // in the sound's own samples
  Envelope envelope;                  // null: full volume
};

struct Timeline {
  int frames = 1;
  std::vector<Life> lives;                          // sorted by depth, then from
  std::map<int, std::vector<SoundStart>> sounds;    // frame -> starts
  std::map<std::string, int> labels;
  void index();
  // Indexes into lives of the lives that show on a frame, by depth.
  std::vector<int> livesOn(int frame) const;
};

// What one symbol may hold. The movie we ship stays far below each; a file
// past them is damaged or hostile, and would otherwise cost memory or stack
// out of all proportion to its size.
constexpr int kMaxFrames = 16000;        // over eleven minutes at 24 a second
constexpr size_t kMaxLives = 4096;       // lives on one timeline
constexpr int kMaxDepth = 16000;         // the deepest depth a life takes
constexpr int kMaxNesting = 64;          // symbols inside symbols
constexpr double kMaxObjects = 20000;    // objects one instance holds at once
constexpr int kMaxStageSide = 8192;      // stage width and height, in pixels
constexpr double kMinFps = 1, kMaxFps = 120;  // frames a second: the frame time stays finite
// The numbers and strings a movie gives, each far past what ours uses: past
// them (or not finite) a value is damage, and within them every sum and
// conversion the player makes stays finite and in range.
constexpr double kMaxCoord = 100000;     // positions, box sides, radii, in pixels
constexpr double kMaxScale = 1000;       // a placement's scale, either sign
constexpr double kMaxRotation = 3600;    // degrees, either sign
constexpr double kMaxSkew = 89;          // degrees, either sign
constexpr double kMinEase = 0.01, kMaxEase = 100;
constexpr double kMinFontSize = 1, kMaxFontSize = 1000;
constexpr double kMaxLeading = 1000;     // leading and letter spacing, either sign
constexpr double kMaxStrokeWidth = 1000;
constexpr uint16_t kMaxLevel = 32768;    // an envelope's level: full volume
constexpr size_t kMaxEnvelopePoints = 4096;  // points of one sound start's envelope
constexpr size_t kMaxKeys = 4096;            // key frames of one life
// Sound starts on one frame of one timeline: the mixer holds 32 voices, so
// more would never be heard together.
constexpr size_t kMaxStartsPerFrame = 32;
// The movie files' JSON, held to while it is parsed: nesting, and values
// (each object, array, key, string, number) of all the files together, so
// the parsed tree costs a few times the text at most.
constexpr int kMaxJsonDepth = 32;
constexpr size_t kMaxJsonValues = 1 << 18;
constexpr size_t kMaxTextBytes = 64 << 10;  // a text as placed
// All texts together: each text is laid out once for the fields showing it
// (some MiB for a long one), so this bounds what the laid-out texts hold.
constexpr size_t kMaxAllTextBytes = 1 << 20;
constexpr size_t kMaxNameBytes = 256;    // instance, symbol, class, label and font family names
constexpr size_t kMaxPathBytes = 1024;   // a file's path inside the movie folder
constexpr size_t kMaxLinkBytes = 2048;   // a text's link
// The largest file of each kind, and of all the movie's files together.
constexpr uint64_t kMaxFileBytes = 16ull << 20;
constexpr uint64_t kMaxMovieBytes = 256ull << 20;

enum class CharKind { Drawing, Rect, Bitmap, Text, Button, Clip };

struct TextStyle {
  int font = 0;
  double size = 12;
  Color color;
  Color overColor;  // inside buttons: the label colour of the over and down states
  bool bold = false;
  std::string align = "left";  // left, center, right, justify
  bool wrap = false;
  double leading = 2;
  double letterSpacing = 0;
};

struct ButtonRecord {
  int character = 0;
  int depth = 0;
  unsigned states = 0;  // SimpleButton::Up | Over | Down | Hit
  Placement place;
};

struct CharacterDef {
  int id = 0;
  CharKind kind = CharKind::Clip;
  std::string source;  // the file that defines it
  std::string symbol;  // the generator's name for it, for messages
  // Drawing: an SVG file whose user space is the symbol's own space; bounds is
  // its viewBox.
  std::string file;
  Rect bounds;
  // Rect: a filled rectangle with optional rounded corners and outline.
  Color fill;
  double fillAlpha = 1;
  double radius = 0;
  std::optional<Color> stroke;
  double strokeWidth = 1;
  // Bitmap: a picture drawn into bounds.
  int picture = 0;
  // Text: box is bounds; text as placed (paragraphs split on '\r' or '\n').
  TextStyle style;
  std::string text;
  std::vector<std::string> links;  // per paragraph, empty for none
  // Button
  std::vector<ButtonRecord> records;
  // Clip
  Timeline timeline;
  std::shared_ptr<void> native;  // a drawing's parsed form, once loaded
};

struct FontDef {
  int id = 0;
  std::string file;
  std::string family;  // the family name inside the file
};

struct PictureDef {
  int id = 0;
  std::string file;
  std::shared_ptr<void> native;  // the decoded picture, once loaded
};

struct SoundDef {
  int id = 0;
  std::string file;
  // Filled when loaded:
  int rate = 44100;
  int channels = 1;
  std::vector<int16_t> pcm;  // interleaved
  uint32_t frames() const { return channels ? static_cast<uint32_t>(pcm.size() / channels) : 0; }
};

struct Binding {
  int frame = 1;
  int character = 0;
  std::string className;
  std::string source;  // the file that binds it
};

// A file of the movie folder, opened once beneath the folder: what loading
// reads is the file that was checked, whatever its name leads to later.
class OpenedFile {
 public:
  explicit OpenedFile(int fd) : fd_(fd) {}
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Distinct files behind the definitions: each is held open until loaded.
constexpr size_t kMaxFiles = 512;

struct Movie {
  int width = 320, height = 480;
  double fps = 24;
  Color background{255, 255, 255};
  std::string baseDir;  // asset paths are relative to it
  std::map<int, CharacterDef> characters;  // id 0 is the main timeline
  std::map<int, FontDef> fonts;
  std::map<int, PictureDef> pictures;
  std::map<int, SoundDef> sounds;
  std::vector<Binding> bindings;
  int nextLifeId = 1;  // lives are numbered across the whole movie
  size_t definitionValues = 0;  // JSON values parsed so far, towards kMaxJsonValues
  std::shared_ptr<void> renderCaches;  // the drawer's images of the drawings

  // Loading: the definitions load at once; the files behind them (sounds,
  // pictures, fonts, drawings) count towards bytesTotal and load in steps.
  uint64_t bytesLoaded = 0;
  uint64_t bytesTotal = 0;
  bool fullyLoaded() const { return bytesLoaded >= bytesTotal; }
  // The files behind the definitions, in loading order.
  struct File {
    enum Kind { Font, Picture, Sound, Drawing } kind;
    int id;  // font, picture, sound or character id
    std::string path;
    uint64_t size = 0;
    std::vector<int> sharers = {};  // further ids of the kind that take what this file loads into
    std::string identity = {};      // device and inode, where known: one file read under two names is one
    std::shared_ptr<const OpenedFile> opened = {};  // open since the definitions were read; null: by path
  };
  std::vector<File> files;
  // Where loading stands (player/loading.cpp): the files in the order they
  // load, those that the main timeline's first frame shows first.
  struct Loading {
    bool ordered = false;
    std::vector<size_t> order;  // indexes into files
    size_t firstFrame = 0;      // how many of them frame 1 shows
    size_t next = 0;            // into order: those before it have loaded
  } loading;
  // Loads what frame 1 shows, if not loaded yet.
  void loadFirstFrameFiles();
  // Loads files for about budgetMs, one at the least; true once all have.
  bool loadFiles(double budgetMs);
  bool filesLoaded() const;

  const CharacterDef* character(int id) const;
  std::string path(const std::string& rel) const { return baseDir + "/" + rel; }
  // class name bound to a character, or empty
  std::string classFor(int character) const;
  int characterFor(const std::string& className) const;  // -1 when unbound

 private:
  void orderLoading();
  void loadNextFile();
};

// Thrown for a missing or damaged movie file; the message names the file.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the movie's definitions (assets/movie/*.json). Throws LoadError.
std::shared_ptr<Movie> loadMovieDefinitions(const std::string& assetsDir);

// Parses one movie description from text; `name` is used in error messages.
void parseMovieJson(Movie& movie, const std::string& text, const std::string& name);

// Refuses a movie whose structure cannot be played: a reference to a
// character, picture, sound or font that does not exist, a symbol that holds
// itself, symbols nested or multiplied past the limits above. Throws
// LoadError naming the file and the symbol.
void checkMovie(const Movie& movie);

// The whole of a regular file of at most maxBytes; LoadError when it cannot
// be read, is no regular file (a device, a pipe, a folder) or is larger.
std::string readFile(const std::string& path, uint64_t maxBytes = kMaxFileBytes);
// The same, of a file behind the definitions: from the descriptor opened
// when they were read, never by its name again.
std::string readFile(const Movie::File& file);

// A file of the folder `dir`, opened beneath it as the movie's own files are;
// LoadError as for readFile, or when the way to it leads out of the folder.
std::string readFileBeneath(const std::string& dir, const std::string& rel, uint64_t maxBytes = kMaxFileBytes);

// Opens `rel` for reading beneath the folder `dirFd`, following links only
// while they stay beneath it (a link's absolute text may name a place
// beneath `root`, the folder's real path). The descriptor, or -1 with errno
// set: EXDEV for a way out of the folder.
int openBeneath(int dirFd, const std::string& rel, const std::string& root = {});

// Reads a RIFF WAV file of 16-bit PCM into def. Throws LoadError.
void loadWav(SoundDef& def, const std::string& path);
void parseWav(SoundDef& def, const std::string& bytes, const std::string& name);

}  // namespace player
