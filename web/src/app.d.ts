// Ambient types of the app; the bridge's own types live in $lib/api/bridge.
declare global {
  namespace App {}
}

export {};
