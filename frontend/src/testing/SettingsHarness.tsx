import { useSettings } from '../settings/SettingsContext';
import type { SettingsContextValue } from '../settings/SettingsContext';

declare global {
  interface Window {
    __QHV_SETTINGS__?: SettingsContextValue;
  }
}

/** Shows the settings context and hands it to the test driving the page. */
export function SettingsHarness() {
  const ctx = useSettings();
  window.__QHV_SETTINGS__ = ctx;
  return (
    <div className="p-6">
      <div data-testid="settings-loading">{String(ctx.loading)}</div>
      <div data-testid="settings-error">{ctx.error ?? ''}</div>
      <pre data-testid="settings-json">{JSON.stringify(ctx.settings)}</pre>
    </div>
  );
}
