// The settings store: the ground the services stand on. It holds the settings, their saving and
// migration and their setters, and imports no service.
export * from "./types";
export * from "./saved";
export * from "./store";
export * from "./readers";
