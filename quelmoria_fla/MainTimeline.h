#pragma once
// The main timeline: the game's whole state and its screens. Frame 1 is the
// preloader, 2 to 299 the intro, 300 the title, 301 the game, 302 the end.

#include <cmath>
#include <memory>
#include <optional>

#include "levels/levels.h"
#include "player/player.h"

namespace quelmoria_fla {

class MainTimeline : public player::MovieClip {
 public:
  static constexpr const char* kClassName = "quelmoria_fla.MainTimeline";
  // The screens are frames of the main timeline.
  static constexpr int kFramePreloader = 1;
  static constexpr int kFrameTitle = 300;
  static constexpr int kFrameGame = 301;
  static constexpr int kFrameClosing = 302;
  // The clock counts whole seconds; the level is lost when it reaches the limit.
  static constexpr double kClockPeriodMs = 1000;
  static constexpr int kSecondsPerLevel = 60;
  MainTimeline();

  // Named objects of the current screen, filled by the player.
  std::shared_ptr<player::MovieClip> nuevo;
  std::shared_ptr<player::SimpleButton> comprobar;
  std::shared_ptr<player::MovieClip> reiniciar;
  std::shared_ptr<player::TextField> caja_nivel;
  std::shared_ptr<player::SimpleButton> botonsiguientenivel;
  std::shared_ptr<player::MovieClip> tuberiafin;
  std::shared_ptr<player::MovieClip> panelfinal;
  std::shared_ptr<player::SimpleButton> empezarjuego;
  std::shared_ptr<player::TextField> caja_tiempo;
  std::shared_ptr<player::MovieClip> empezar;

  // Game state.
  player::Value nivel;                      // level index from 0; levels::kLevels once all are passed
  std::optional<levels::Table> matriz;      // layout of the current level
  double i = NAN;                           // counter of the stage clearing
  double ii = NAN;                          // running piece number of a build
  player::Value contador;                   // seconds counted in the level
  player::Value a;                          // id of the running one-second interval
  double controlcomprobar = NAN;            // 0: the check and the restarts may run
  double superado = NAN;                    // result flag of the current check

  // Declared once: the numbers and values in the order the headless driver
  // reports them.
  static player::FieldList<MainTimeline> fields() {
    using M = MainTimeline;
    return {PLAYER_FIELD(M, nuevo),       PLAYER_FIELD(M, comprobar),   PLAYER_FIELD(M, reiniciar),
            PLAYER_FIELD(M, caja_nivel),  PLAYER_FIELD(M, botonsiguientenivel),
            PLAYER_FIELD(M, tuberiafin),  PLAYER_FIELD(M, panelfinal),  PLAYER_FIELD(M, empezarjuego),
            PLAYER_FIELD(M, caja_tiempo), PLAYER_FIELD(M, empezar),     PLAYER_FIELD(M, nivel),
            PLAYER_FIELD(M, contador),    PLAYER_FIELD(M, a),           PLAYER_FIELD(M, controlcomprobar),
            PLAYER_FIELD(M, superado),    PLAYER_FIELD(M, i),           PLAYER_FIELD(M, ii)};
  }

  void loading(player::Event& e);
  void empezadorjuego(player::MouseEvent& e);
  void iniciador(const player::Value& n);
  void verestenario(const levels::Table& m);
  void reiniciador(player::MouseEvent& e);
  void empezador(player::MouseEvent& e);
  void sumar();
  void comprobador(player::MouseEvent& e);
  void funcionnuevonivel(player::MouseEvent& e);
  void nuevojuego(player::MouseEvent& e);

  void frame1();
  void frame138();
  void frame300();
  void frame301();
  void frame302();

 private:
  player::Stage& escenario();
  // The platform's `Object` class object, where the pieces are registered.
  player::Object& registro();
  std::shared_ptr<player::MovieClip> tramo(double n);
  // Removes every child of the stage above the main timeline, counting with i.
  void limpiarescenario();
  void iniciarReloj();
};

}  // namespace quelmoria_fla
