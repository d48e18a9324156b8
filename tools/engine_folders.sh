# The layer of a top-level folder, from the bottom; empty for a folder that is no layer.
# devices/, net/, pathfinding/ and render3d/ share one level. Sourced by the layer checks.
level_of() {
  case "$1" in
    platform) echo 0 ;;
    runtime) echo 1 ;;
    system) echo 2 ;;
    frame) echo 3 ;;
    devices | net | pathfinding | render3d) echo 4 ;;
    program) echo 5 ;;
    game) echo 6 ;;
    *) echo "" ;;
  esac
}
