export * from './Button';
export * from './Card';
export * from './SectionHeader';
