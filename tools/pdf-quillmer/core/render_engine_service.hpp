// What the application's life asks of the rendering subsystem's engine: to warm it up as soon as
// the program starts, and to close it at shut-down. The subsystem installs its service in
// `Services` before the shell starts; without one nothing is warmed or closed.
//
// Thread rules: both calls may come from any task; the engine guards itself.
#pragma once

namespace tarvex {

class RenderEngineService {
 public:
  virtual ~RenderEngineService() = default;

  // Starts the engine's warm-up in the background; no effect once it ran.
  virtual void warmUp() = 0;
  // Closes the engine, waiting for a running job; later jobs are refused. Idempotent.
  virtual void shutDown() = 0;
};

}  // namespace tarvex
