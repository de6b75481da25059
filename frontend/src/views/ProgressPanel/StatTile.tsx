export interface StatTileProps {
  label: string;
  value: string;
}

export function StatTile({ label, value }: StatTileProps) {
  return (
    <div className="min-w-0 rounded-lg bg-white/5 px-3 py-2" data-testid="stat-tile">
      <div className="text-[10px] tracking-wider text-(--text-tertiary) uppercase">{label}</div>
      <div className="truncate font-mono text-sm tabular-nums">{value}</div>
    </div>
  );
}
